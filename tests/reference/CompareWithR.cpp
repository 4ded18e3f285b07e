// Compares the association report of tarnwick with the fit of R's glm stored in glm.tsv.
//
// Usage: CompareWithR <tarnwick> <study folder>
//
// Runs the program in the study folder twice, with its default options and with
// --verboseSampleSize, and checks every report row against the R row of the same trait and
// marker: alleles, frequency and quality from the marker-information file, then the effect,
// odds ratio, standard error, Wald chi-square and p-value, likelihood-ratio chi-square and
// p-value, and the numbers of cases and controls. A printed value matches when it is within
// half a unit of its last printed digit of R's value, plus a small margin for the different
// convergence rules of the two fitting routines. Prints the largest difference of every
// column and returns 0 when everything matches.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace {

// The columns compared as numbers, in the order of the report row.
const char* const numericColumns[] = {"freq1",     "rsq",    "effect",  "or",      "stderr",
                                      "waldchisq", "pvalue", "lrchisq", "lrpvalue"};
const int numericCount = 9;

// Relative margin on top of half a printed unit.
const double relativeMargin = 1e-5;

// Markers whose quality is at or below this print NA statistics.
const double rsqCutoff = 0.0001;

struct Reference {
  std::string allele1, allele2;
  double values[numericCount];
  int statusCases, statusControls, cases, controls;
  int seen[2] = {0, 0};  // rows found in the default and in the verbose run
};

struct Largest {
  double difference = 0, units = 0, share = 0;  // share: fraction of the allowed difference
  std::string where;
};

std::vector<std::string> Split(const std::string& line, const char* separators) {
  std::vector<std::string> fields;
  size_t start = line.find_first_not_of(separators);
  while (start != std::string::npos) {
    size_t end = line.find_first_of(separators, start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : line.find_first_not_of(separators, end);
  }
  return fields;
}

bool ToDouble(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0;
}

// Size of one unit of the last digit printed in text: "0.1234" gives 1e-4, "1.5e-07" 1e-8.
double LastDigitUnit(const std::string& text) {
  size_t e = text.find_first_of("eE");
  std::string mantissa = text.substr(0, e);
  int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  size_t point = mantissa.find('.');
  int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  return std::pow(10.0, exponent - decimals);
}

// Reads glm.tsv into rows keyed by trait and marker; returns false when it cannot be read.
bool ReadReference(const std::string& path,
                   std::map<std::pair<std::string, std::string>, Reference>& rows) {
  std::ifstream input(path);
  std::string line;
  if (!std::getline(input, line)) return false;
  std::vector<std::string> header = Split(line, "\t\r");
  std::map<std::string, size_t> column;
  for (size_t i = 0; i < header.size(); i++) column[header[i]] = i;
  const char* needed[] = {"trait", "marker", "allele1", "allele2", "statuscases",
                          "statuscontrols", "cases", "controls"};
  for (const char* name : needed)
    if (!column.count(name)) return false;
  for (const char* name : numericColumns)
    if (!column.count(name)) return false;

  while (std::getline(input, line)) {
    std::vector<std::string> f = Split(line, "\t\r");
    if (f.empty()) continue;
    if (f.size() != header.size()) return false;
    Reference r;
    r.allele1 = f[column["allele1"]];
    r.allele2 = f[column["allele2"]];
    for (int k = 0; k < numericCount; k++)
      if (!ToDouble(f[column[numericColumns[k]]], r.values[k])) r.values[k] = NAN;
    r.statusCases = std::atoi(f[column["statuscases"]].c_str());
    r.statusControls = std::atoi(f[column["statuscontrols"]].c_str());
    r.cases = std::atoi(f[column["cases"]].c_str());
    r.controls = std::atoi(f[column["controls"]].c_str());
    std::pair<std::string, std::string> key(f[column["trait"]], f[column["marker"]]);
    rows[key] = r;
  }
  return !rows.empty();
}

// Runs the program with the given arguments in the current folder; returns its output and
// sets status to its exit status.
std::string Run(const std::string& program, const std::string& arguments, int& status) {
  std::string command = "'" + program + "' " + arguments + " </dev/null 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  int raw = pclose(pipe);
  status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

class Checker {
 public:
  explicit Checker(std::map<std::pair<std::string, std::string>, Reference>& rows) : rows(rows) {}

  // Checks one run's report; verbose says whether the rows end with the counts.
  void CheckReport(const std::string& output, bool verbose) {
    std::istringstream lines(output);
    std::string line;
    int sampleSizeLines = 0;
    while (std::getline(lines, line)) {
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      std::vector<std::string> head = Split(line.substr(0, tab), " ");
      const std::string trait = head.empty() ? "" : head[0];
      std::vector<std::string> f = Split(line.substr(tab + 1), " \t");
      if (f.empty()) continue;
      if (f[0] == "SAMPLE-SIZE") {
        sampleSizeLines++;
        CheckSampleSize(trait, f, line);
        continue;
      }
      auto it = rows.find(std::make_pair(trait, f[0]));
      if (it == rows.end()) {
        if (IsTrait(trait)) Fail("row of a marker that R did not fit: " + line);
        continue;
      }
      CheckRow(it->second, trait, f, verbose, line);
    }
    if (!verbose && sampleSizeLines != static_cast<int>(Traits().size()))
      Fail("expected one SAMPLE-SIZE line per trait, found " + std::to_string(sampleSizeLines));
  }

  void CheckAllSeen() {
    for (auto& [key, r] : rows)
      for (int run = 0; run < 2; run++)
        if (r.seen[run] != 1)
          Fail("trait " + key.first + " marker " + key.second + ": " + std::to_string(r.seen[run]) +
               " rows in the " + (run ? "verbose" : "default") + " run, expected 1");
  }

  void Summary() const {
    std::printf("%d values compared with R\n", compared);
    std::printf("largest difference per column: absolute, in units of the last printed digit,\n"
                "as a fraction of the allowed difference (half a unit plus %g relative):\n",
                relativeMargin);
    for (int k = 0; k < numericCount; k++)
      std::printf("  %-10s %-12.4g %-8.3f %-6.3f %s\n", numericColumns[k], largest[k].difference,
                  largest[k].units, largest[k].share, largest[k].where.c_str());
    std::printf("largest difference overall: %.3f of the allowed difference\n", overallShare);
  }

  int failures = 0;

 private:
  std::vector<std::string> Traits() const {
    std::vector<std::string> traits;
    for (auto& entry : rows)
      if (traits.empty() || traits.back() != entry.first.first) traits.push_back(entry.first.first);
    return traits;
  }

  bool IsTrait(const std::string& name) const {
    for (auto& entry : rows)
      if (entry.first.first == name) return true;
    return false;
  }

  void Fail(const std::string& message) {
    failures++;
    std::printf("MISMATCH: %s\n", message.c_str());
  }

  void CheckSampleSize(const std::string& trait, const std::vector<std::string>& f,
                       const std::string& line) {
    const Reference* r = nullptr;
    for (auto& entry : rows)
      if (entry.first.first == trait) r = &entry.second;
    if (r == nullptr) return Fail("SAMPLE-SIZE line of an unknown trait: " + line);
    if (f.size() != 5 || f[2] != "cases" || f[4] != "controls" ||
        std::atoi(f[1].c_str()) != r->statusCases || std::atoi(f[3].c_str()) != r->statusControls)
      Fail("expected " + std::to_string(r->statusCases) + " cases and " +
           std::to_string(r->statusControls) + " controls: " + line);
  }

  void Compare(int k, const std::string& text, double expected, const std::string& where) {
    double value;
    compared++;
    if (!ToDouble(text, value) || !std::isfinite(value) || !std::isfinite(expected))
      return Fail(where + " " + numericColumns[k] + ": printed '" + text + "', R has " +
                  std::to_string(expected));
    const double unit = LastDigitUnit(text);
    const double allowed = 0.5 * unit + relativeMargin * std::fabs(expected) + 1e-12;
    const double difference = std::fabs(value - expected);
    const double share = difference / allowed;
    if (share > largest[k].share) largest[k] = {difference, difference / unit, share, where};
    if (share > overallShare) overallShare = share;
    if (difference > allowed) {
      char message[256];
      std::snprintf(message, sizeof(message), "%s %s: printed %s, R has %.10g", where.c_str(),
                    numericColumns[k], text.c_str(), expected);
      Fail(message);
    }
  }

  // f: marker, alleles, frequency, quality, then seven statistics, then with verbose the
  // cases and controls; a row with NA statistics has "NA" in place of each statistic.
  void CheckRow(Reference& r, const std::string& trait, const std::vector<std::string>& f,
                bool verbose, const std::string& line) {
    const std::string where = trait + "/" + f[0];
    r.seen[verbose ? 1 : 0]++;
    const size_t expectedFields = verbose ? 13 : 11;
    if (f.size() != expectedFields) return Fail("unexpected row layout: " + line);
    if (f[1] != r.allele1 + "," + r.allele2) Fail(where + " alleles: printed " + f[1]);
    Compare(0, f[2], r.values[0], where);
    Compare(1, f[3], r.values[1], where);
    const bool belowCutoff = r.values[1] <= rsqCutoff;
    int na = 0;
    for (size_t i = 4; i < 11; i++) na += f[i] == "NA";
    if (belowCutoff || na > 0) {
      if (!belowCutoff || na != 7) Fail(where + ": NA statistics do not match the quality: " + line);
    } else {
      for (int k = 2; k < numericCount; k++) Compare(k, f[static_cast<size_t>(k) + 2], r.values[k], where);
    }
    if (verbose && (std::atoi(f[11].c_str()) != r.cases || std::atoi(f[12].c_str()) != r.controls))
      Fail(where + ": expected " + std::to_string(r.cases) + " cases and " +
           std::to_string(r.controls) + " controls: " + line);
  }

  std::map<std::pair<std::string, std::string>, Reference>& rows;
  Largest largest[numericCount];
  double overallShare = 0;
  int compared = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("Usage: CompareWithR <tarnwick> <study folder>\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  std::error_code ec;
  std::filesystem::current_path(argv[2], ec);
  if (ec) {
    std::printf("cannot enter %s\n", argv[2]);
    return 2;
  }

  std::map<std::pair<std::string, std::string>, Reference> rows;
  if (!ReadReference("glm.tsv", rows)) {
    std::printf("cannot read glm.tsv in %s\n", argv[2]);
    return 2;
  }

  Checker checker(rows);
  const char* runs[] = {"", "--verboseSampleSize"};
  for (int run = 0; run < 2; run++) {
    int status = 0;
    std::string output = Run(program, runs[run], status);
    if (status != 0) {
      std::printf("%s %s ended with status %d:\n%s\n", program.c_str(), runs[run], status,
                  output.c_str());
      return 1;
    }
    checker.CheckReport(output, run == 1);
  }
  checker.CheckAllSeen();
  checker.Summary();
  if (checker.failures > 0) {
    std::printf("%d mismatches\n", checker.failures);
    return 1;
  }
  return 0;
}
