// tarnwick-simulate: writes a simulated association study (pedigree, data-description,
// marker-information and dosage files) into a folder; optionally the same dosages as a
// bgzip VCF and a BCF, with their indexes.
//
// Persons come in nuclear families (two founders and their children) or as unrelated
// individuals. True genotypes follow Hardy-Weinberg proportions in founders and Mendelian
// transmission in children; imputed dosages are drawn around the true genotype, shrunk
// towards 2 * frequency by the marker's imputation quality. Disease statuses follow a
// logistic model of the covariates and of the true genotypes at a few associated markers.

#include <fcntl.h>
#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Defaults for options that are not given. The -1 in mafMin, mafMax and quality means "not set";
// it cannot clash with a user's value because ReadArguments accepts no negative number for these
// three.
struct Settings {
  long persons = 1000;
  long markers = 1000;
  int covariates = 2;
  int affections = 1;
  double familyFraction = 0.6;
  int causal = 5;
  double effect = 0.4;
  double prevalence = 0.4;
  double missingDosage = 0.02;
  double missingMarkers = 0.05;
  double missingPheno = 0.03;
  double noDosage = 0.01;
  double extra = 0.01;
  double mafMin = -1, mafMax = -1;  // minor-allele frequencies uniform between them (-1: skewed)
  double quality = -1;              // every marker's imputation quality (-1: drawn)
  uint64_t seed = 1;
  std::string out = ".";
  bool gzip = false;
  int gzipLevel = 1;
  bool vcf = false;  // also sample.vcf.gz and sample.vcf.gz.tbi
  bool bcf = false;  // also sample.bcf and sample.bcf.csi
};

void PrintHelp() {
  std::printf(
      "Usage: tarnwick-simulate [options]\n"
      "\n"
      "Writes pheno.dat, pheno.ped, sample.mlinfo and sample.mldose (or sample.mldose.gz)\n"
      "into the output folder. Options take their value as '--name value' or '--name=value'.\n"
      "\n"
      "  --persons N          persons in the pedigree (default 1000)\n"
      "  --markers N          imputed markers (default 1000)\n"
      "  --covariates N       covariates: age, bmi, then pc1, pc2, ... (default 2)\n"
      "  --affections N       disease statuses (default 1)\n"
      "  --families F         fraction of persons in nuclear families, the rest are\n"
      "                       unrelated (default 0.6)\n"
      "  --causal N           truly associated markers per disease status (default 5)\n"
      "  --effect B           log odds ratio per copy of the associated allele (default 0.4)\n"
      "  --prevalence P       fraction of affected persons (default 0.4)\n"
      "  --missing-dosage R   rate of missing dosages (-9) on markers with missing data\n"
      "                       (default 0.02)\n"
      "  --missing-markers F  fraction of markers with missing dosages (default 0.05)\n"
      "  --missing-pheno R    rate of unknown statuses and missing covariates (default 0.03)\n"
      "  --no-dosage F        fraction of pedigree persons without a dosage line (default 0.01)\n"
      "  --extra F            dosage lines of individuals not in the pedigree, as a fraction\n"
      "                       of the persons (default 0.01)\n"
      "  --maf-min F, --maf-max F  minor-allele frequencies drawn uniformly between the two\n"
      "                       (default: skewed towards rare variants from 0.005 to 0.5)\n"
      "  --quality R          every marker's imputation quality; 1 gives hard calls\n"
      "                       (default: drawn, most markers well imputed)\n"
      "  --seed S             random seed (default 1)\n"
      "  --out DIR            output folder, created when absent (default .)\n"
      "  --gzip, --no-gzip    write sample.mldose.gz instead of sample.mldose (default off)\n"
      "  --gzip-level L       compression level 1 (fastest) to 9 (smallest), default 1\n"
      "  --vcf                also write the dosages as sample.vcf.gz (bgzip; FORMAT DS,\n"
      "                       INFO AF and R2 as in sample.mlinfo; ALT the first allele;\n"
      "                       samples named by their dosage keys FAMID->PID; chromosome 1,\n"
      "                       the position from the marker name) and its index .tbi\n"
      "  --bcf                also write the same as sample.bcf and its index .csi\n"
      "  --help               this text\n");
}

// splitmix64, used to seed the main generator.
uint64_t SplitMix(uint64_t& state) {
  // The state is advanced through the reference, so repeated calls on one variable give a
  // sequence; the shifts and multiplications then spread each state bit over the whole result.
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// xoshiro256** with a Marsaglia polar normal generator.
class Random {
 public:
  // The parameter is a local copy that SplitMix moves on at each call, so the four words come from
  // four different states. Seed 0 therefore works too: the generator needs at least one nonzero
  // word, as an all-zero state would stay zero for ever.
  explicit Random(uint64_t seed) {
    for (uint64_t& word : s) word = SplitMix(seed);
  }

  // The result is taken from s[1] before the state moves on. The order of the xor steps matters:
  // s[2] and s[3] take in the old s[0] and s[1], which then take in the new s[3] and s[2].
  uint64_t Next() {
    const uint64_t result = Rotate(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotate(s[3], 45);
    return result;
  }

  // Uniform in [0, 1).
  double Uniform() { return (Next() >> 11) * 0x1.0p-53; }

  // Uniform integer in [0, n).
  long Below(long n) { return static_cast<long>(Uniform() * n); }

  // Each accepted point yields two independent normals; the second is kept for the next call. How
  // far the generator moves thus varies from call to call, none at all when a spare is waiting.
  double Normal() {
    if (haveSpare) {
      haveSpare = false;
      return spare;
    }
    double u, v, r;
    // Points outside the unit circle are rejected, about 21 percent of them. The exact centre is
    // rejected as well, since r == 0 would give log(0) and a division by zero below.
    do {
      u = 2.0 * Uniform() - 1.0;
      v = 2.0 * Uniform() - 1.0;
      r = u * u + v * v;
    } while (r >= 1.0 || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    spare = v * f;
    haveSpare = true;
    return u * f;
  }

 private:
  // k must lie between 1 and 63, because a shift by 64 is undefined; Next() uses 7 and 45.
  static uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  uint64_t s[4];
  double spare = 0.0;
  bool haveSpare = false;
};

// Buffered writer to a plain or a gzip-compressed file.
class Output {
 public:
  // Level matters only for gzip output and becomes part of the mode, for example "wb6";
  // ReadArguments keeps it to one digit. After a successful Open the caller must end with Close,
  // which writes out the rest of the buffer.
  bool Open(const std::string& path, bool compressed, int level) {
    gz = compressed;
    if (gz) {
      char mode[8];
      std::snprintf(mode, sizeof(mode), "wb%d", level);
      gzHandle = gzopen(path.c_str(), mode);
      if (gzHandle == nullptr) return false;
      // zlib accepts a new buffer size only before the first write to the handle.
      gzbuffer(gzHandle, 1 << 20);
    } else {
      plainHandle = std::fopen(path.c_str(), "wb");
      if (plainHandle == nullptr) return false;
    }
    buffer.resize(capacity);
    used = 0;
    return true;
  }

  // Room for at least n more bytes.
  char* Reserve(size_t n) {
    // Pending bytes go out first, so a request larger than the buffer only has to fit n bytes, not
    // used + n. The returned pointer holds until the next Reserve, Write or Flush, and bytes
    // placed there count only after Advance.
    if (used + n > buffer.size()) {
      Flush();
      if (n > buffer.size()) buffer.resize(n);
    }
    return buffer.data() + used;
  }

  // Commits what the caller placed at the Reserve pointer; n may be smaller than the room reserved
  // but not larger.
  void Advance(size_t n) { used += n; }

  void Write(const char* text, size_t n) {
    std::memcpy(Reserve(n), text, n);
    used += n;
  }

  void Write(const std::string& text) { Write(text.data(), text.size()); }

  // A failed write is remembered in failed rather than reported here, and the buffer is emptied
  // either way, so callers can write on without checks and learn the outcome from Close.
  void Flush() {
    if (used == 0) return;
    if (gz) {
      if (gzwrite(gzHandle, buffer.data(), static_cast<unsigned>(used)) != static_cast<int>(used))
        failed = true;
    } else if (std::fwrite(buffer.data(), 1, used, plainHandle) != used) {
      failed = true;
    }
    used = 0;
  }

  // Returns false when any write failed.
  bool Close() {
    // The last partial buffer must go out before the handle is closed. The result of the close
    // counts too, since errors such as a full disk may only show up when the library writes its
    // own remaining data.
    Flush();
    if (gz) {
      if (gzclose(gzHandle) != Z_OK) failed = true;
    } else if (std::fclose(plainHandle) != 0) {
      failed = true;
    }
    return !failed;
  }

 private:
  static constexpr size_t capacity = 8 << 20;
  std::vector<char> buffer;
  size_t used = 0;
  bool gz = false;
  bool failed = false;
  gzFile gzHandle = nullptr;
  FILE* plainHandle = nullptr;
};

// BuildMarkers fills the fields up to threshold. The four totals below them grow in
// WriteDosageLine with each dosage written, and main turns them into the reported frequency,
// quality and r-squared.
struct Marker {
  std::string name;
  long position;         // the number in the name
  char allele1, allele2;
  // This can exceed 0.5, as the first allele is not necessarily the minor one; take min(freq, 1 -
  // freq) where the minor-allele frequency is meant.
  double freq;           // population frequency of the first allele
  double quality;        // target imputation r-squared
  double mean[3];        // expected dosage given 0, 1 or 2 copies of the first allele
  double noise;          // standard deviation of the dosage around that mean
  bool hasMissing;       // some dosages of this marker are missing
  uint64_t threshold;    // Next() below this draws the first allele
  int64_t count = 0;     // dosages written
  int64_t sum = 0;       // in thousandths
  // Integer totals keep the sums exact whatever the number of lines. One dosage adds at most 2000
  // * 2000 = 4,000,000, so 64 bits last for more than 10^12 dosages.
  int64_t sumSquares = 0;
  int64_t sumDistance = 0;  // distance to the nearest whole genotype, thousandths
};

// Covariates hold the drawn value even where covariateMissing is set, so the disease model can use
// it while the pedigree file hides it. Affection has one code per disease status: 0 unknown, 1
// unaffected, 2 affected. Entry c of causalGenotypes belongs to entry c of the list from
// ChooseCausal.
struct Person {
  std::string famid, pid, fatid = "0", motid = "0";
  int sex = 0;
  // Indices rather than pointers, because the vector of persons reallocates while it grows.
  // Parents stand in the same unit as their children and before them.
  int father = -1, mother = -1;  // indices of the parents, -1 for founders
  int generation = 0;            // 0 unrelated, 1 family founder, 2 child
  bool hasDosage = true;
  std::vector<double> covariates;
  std::vector<bool> covariateMissing;
  std::vector<int> affection;
  std::vector<uint8_t> causalGenotypes;
};

// Status and marker are indices into the disease statuses and the marker vector; beta is the log
// odds ratio per copy of the marker's first allele, negative when that allele protects.
struct Causal {
  int status;
  long marker;
  double beta;
};

// The whole text must be a number: "" fails because nothing was consumed, "12x" because of what
// follows. A number too large for long comes back as the largest long, which the range checks in
// ReadArguments then turn down.
bool ParseLong(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == 0;
}

// Since strtod also reads "inf" and "nan", the result must be finite as well.
bool ParseDouble(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == 0 && std::isfinite(value);
}

// Reads the command line into settings. Returns 0 to go on, 1 after an error, 2 after --help.
int ReadArguments(int argc, char** argv, Settings& s) {
  // Arguments are handled from left to right, so the last one wins when an option is repeated, as
  // in "--gzip --no-gzip".
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 2;
    }
    if (arg == "--gzip") {
      s.gzip = true;
      continue;
    }
    if (arg == "--no-gzip") {
      s.gzip = false;
      continue;
    }
    if (arg == "--vcf" || arg == "--bcf") {
      (arg == "--vcf" ? s.vcf : s.bcf) = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      std::printf("tarnwick-simulate: unexpected argument '%s' (try --help)\n", argv[i]);
      return 1;
    }
    std::string name = arg.substr(2), value;
    // Only the first '=' separates name and value, so "--out=a=b" sets the folder "a=b".
    size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.erase(equals);
    } else if (i + 1 < argc) {
      // The next argument is taken as it stands, even with a leading dash; this is what allows
      // "--effect -0.4".
      value = argv[++i];
    } else {
      std::printf("tarnwick-simulate: option --%s needs a value\n", name.c_str());
      return 1;
    }

    long l = 0;
    double d = 0;
    bool ok = true;
    // Both helpers parse into l or d and check the inclusive range. Each branch below stores a
    // setting only when its check passed, and ok carries a failure to the common message at the
    // end of the loop.
    auto integer = [&](long lo, long hi) { return ParseLong(value.c_str(), l) && l >= lo && l <= hi; };
    auto real = [&](double lo, double hi) { return ParseDouble(value.c_str(), d) && d >= lo && d <= hi; };
    if (name == "persons") {
      // The upper bound also keeps person numbers within int, the type used for the indices in
      // Person and in units.
      if ((ok = integer(1, 100000000))) s.persons = l;
    } else if (name == "markers") {
      if ((ok = integer(1, 100000000))) s.markers = l;
    } else if (name == "covariates") {
      if ((ok = integer(0, 1000))) s.covariates = static_cast<int>(l);
    } else if (name == "affections") {
      if ((ok = integer(0, 100))) s.affections = static_cast<int>(l);
    } else if (name == "families") {
      if ((ok = real(0, 1))) s.familyFraction = d;
    } else if (name == "causal") {
      if ((ok = integer(0, 100000000))) s.causal = static_cast<int>(l);
    } else if (name == "effect") {
      if ((ok = real(-20, 20))) s.effect = d;
    } else if (name == "prevalence") {
      if ((ok = real(0.001, 0.999))) s.prevalence = d;
    } else if (name == "missing-dosage") {
      if ((ok = real(0, 1))) s.missingDosage = d;
    } else if (name == "missing-markers") {
      if ((ok = real(0, 1))) s.missingMarkers = d;
    } else if (name == "missing-pheno") {
      if ((ok = real(0, 1))) s.missingPheno = d;
    } else if (name == "no-dosage") {
      if ((ok = real(0, 1))) s.noDosage = d;
    } else if (name == "extra") {
      if ((ok = real(0, 100))) s.extra = d;
    } else if (name == "maf-min") {
      if ((ok = real(0.0001, 0.5))) s.mafMin = d;
    } else if (name == "maf-max") {
      if ((ok = real(0.0001, 0.5))) s.mafMax = d;
    } else if (name == "quality") {
      if ((ok = real(0, 1))) s.quality = d;
    } else if (name == "seed") {
      char* end = nullptr;
      s.seed = std::strtoull(value.c_str(), &end, 10);
      ok = end != value.c_str() && *end == 0;
    } else if (name == "out") {
      s.out = value;
      ok = !value.empty();
    } else if (name == "gzip-level") {
      if ((ok = integer(1, 9))) s.gzipLevel = static_cast<int>(l);
    } else {
      std::printf("tarnwick-simulate: unknown option --%s (try --help)\n", name.c_str());
      return 1;
    }
    if (!ok) {
      std::printf("tarnwick-simulate: bad value '%s' for --%s\n", value.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}

// The components start at k = 2, so k = 2 gives "pc1" and k = 3 gives "pc2".
std::string CovariateName(int k) {
  if (k == 0) return "age";
  if (k == 1) return "bmi";
  return "pc" + std::to_string(k - 1);
}

// Past the four fixed names the number is the status's position counted from one: a = 4, the fifth
// status, is "disease5".
std::string AffectionName(int a) {
  static const char* names[] = {"T2D", "CAD", "ASTHMA", "AMD"};
  if (a < 4) return names[a];
  return "disease" + std::to_string(a + 1);
}

// Covariate value for a person of the given generation.
double DrawCovariate(int k, int generation, Random& rng) {
  // Ages depend on the generation so that parents are about a generation older than their
  // children: means 61 and 32, with 52 for unrelated persons.
  if (k == 0) {
    const double mean = generation == 2 ? 32.0 : generation == 1 ? 61.0 : 52.0;
    const double sd = generation == 2 ? 7.0 : generation == 1 ? 8.0 : 12.0;
    // Draws below 18 are set to 18 rather than redrawn. For children that is two standard
    // deviations below the mean (32 - 2 * 7), so a little over 2 percent of them end up at exactly
    // 18.
    return std::max(18.0, mean + sd * rng.Normal());
  }
  if (k == 1) return std::max(16.0, 27.0 + 4.0 * rng.Normal());
  return 0.01 * rng.Normal();
}

// Log odds per unit of covariate k for disease status a.
double CovariateEffect(int k, int a) {
  // Later statuses depend less on the covariates: the factor is 1 for the first, 0.667 for the
  // second and 0.5 for the third.
  const double scale = 1.0 / (1.0 + 0.5 * a);
  if (k == 0) return 0.03 * scale;
  if (k == 1) return 0.06 * scale;
  // The components have a standard deviation of only 0.01, hence the large coefficients: 15 * 0.01
  // is 0.15 log odds per standard deviation, against 0.06 * 4 = 0.24 for bmi. Signs alternate,
  // with pc1 (k = 2) negative.
  return (k % 2 ? 15.0 : -10.0) * scale;
}

// One decimal suits age and bmi, but would turn nearly every component into 0.0.
const char* CovariateFormat(int k) { return k < 2 ? "%.1f" : "%.5f"; }

// Creates the markers in ascending order of position. ChooseCausal, the genotype draws and every
// output file use this order, and a marker's index identifies it everywhere.
void BuildMarkers(const Settings& s, Random& rng, std::vector<Marker>& markers) {
  static const char bases[] = "ACGT";
  markers.resize(s.markers);
  long position = 1000 + rng.Below(5000);
  for (Marker& m : markers) {
    // The step is at least 1, so positions rise strictly. That makes the names unique and gives
    // the VCF and BCF records the sorted order their indexes need.
    position += 1 + rng.Below(3000);
    m.name = "rs" + std::to_string(position);
    m.position = position;
    int a = static_cast<int>(rng.Below(4)), b = static_cast<int>(rng.Below(3));
    // Skips over a so that the two alleles always differ: with a = 1, the draws 0, 1, 2 become 0,
    // 2, 3.
    if (b >= a) b++;
    m.allele1 = bases[a];
    m.allele2 = bases[b];

    // Minor-allele frequencies skewed towards rare variants; the first allele is the minor
    // one about half of the time.
    double maf = 0.005 + 0.495 * std::pow(rng.Uniform(), 1.6);
    // A lower bound above zero replaces the skewed draw. With --maf-min alone the upper end falls
    // back to the same value, so --maf-min 0.2 gives every marker 0.2.
    if (s.mafMin > 0) maf = s.mafMin + (std::max(s.mafMin, s.mafMax) - s.mafMin) * rng.Uniform();
    m.freq = rng.Uniform() < 0.5 ? maf : 1.0 - maf;

    // Imputation quality: most markers well imputed, a tail of poor ones.
    double u = rng.Uniform();
    if (u < 0.60) m.quality = 0.85 + 0.15 * rng.Uniform();
    else if (u < 0.85) m.quality = 0.40 + 0.45 * rng.Uniform();
    else if (u < 0.97) m.quality = 0.05 + 0.35 * rng.Uniform();
    else m.quality = 0.01 * rng.Uniform();
    // The override comes after the draws above, so --quality uses up as many random numbers as the
    // default does, and positions, alleles and frequencies stay the same for a given seed.
    if (s.quality >= 0) m.quality = s.quality;

    // A posterior-mean dosage d has cov(d, g) = var(d) = r2 var(g): shrink by r2 towards
    // 2p and add noise with variance r2 (1 - r2) var(g).
    const double p = m.freq, r2 = m.quality;
    // With p = 0.2 and r2 = 0.5 the means are 0.2, 0.7 and 1.2 for 0, 1 and 2 copies, and the
    // noise is sqrt(0.25 * 0.32), about 0.28. With r2 = 1 the mean is the genotype itself without
    // noise; with r2 = 0 every person gets 2p.
    for (int g = 0; g < 3; g++) m.mean[g] = 2.0 * p + r2 * (g - 2.0 * p);
    m.noise = std::sqrt(r2 * (1.0 - r2) * 2.0 * p * (1.0 - p));
    m.hasMissing = rng.Uniform() < s.missingMarkers;
    // Scales the frequency to the 64-bit range of Next(), which saves a conversion to double per
    // allele: p = 0.25 becomes 2^62, and a quarter of all values lie below it.
    m.threshold = static_cast<uint64_t>(std::ldexp(p, 63)) << 1;  // p < 1, so below 2^64
  }
}

// Lays out families and unrelated persons; units[i] is the first person of unit i.
void BuildPedigree(const Settings& s, Random& rng, std::vector<Person>& persons,
                   std::vector<int>& units) {
  const long inFamilies = std::lround(s.familyFraction * s.persons);
  int family = 0;
  while (static_cast<long>(persons.size()) < inFamilies) {
    long left = inFamilies - static_cast<long>(persons.size());
    // Happens only when fewer than three persons are meant for families in the first place; they
    // are then created as unrelated persons below.
    if (left < 3) break;
    long size = std::min(left, 3 + rng.Below(4));  // two parents and one to four children
    // With 8 persons left and a drawn size of 6, two would remain, so this family takes all 8. The
    // last family can therefore have up to six children.
    if (left - size > 0 && left - size < 3) size = left;  // no remainder too small for a family
    family++;
    char famid[32];
    std::snprintf(famid, sizeof(famid), "FAM%04d", family);
    const int first = static_cast<int>(persons.size());
    // Units are contiguous and ascending, because main takes the start of the next unit as the end
    // of this one.
    units.push_back(first);
    for (long k = 0; k < size; k++) {
      Person p;
      p.famid = famid;
      p.pid = std::to_string(k + 1);
      // The father comes first, the mother second and the children after them. The parent indices
      // below and the drawing of genotypes in main both depend on this order; the ids "1" and "2"
      // are the parents' pids within the family.
      if (k < 2) {
        p.sex = static_cast<int>(k + 1);
        p.generation = 1;
      } else {
        p.sex = 1 + static_cast<int>(rng.Below(2));
        p.generation = 2;
        p.father = first;
        p.mother = first + 1;
        p.fatid = "1";
        p.motid = "2";
      }
      persons.push_back(p);
    }
  }
  int unrelated = 0;
  while (static_cast<long>(persons.size()) < s.persons) {
    Person p;
    char id[32];
    std::snprintf(id, sizeof(id), "IND%05d", ++unrelated);
    // Unrelated persons use one id for family and person, and keep the defaults of Person: no
    // parents and generation 0.
    p.famid = id;
    p.pid = id;
    p.sex = 1 + static_cast<int>(rng.Below(2));
    units.push_back(static_cast<int>(persons.size()));
    persons.push_back(p);
  }
  for (Person& p : persons) {
    // Uniform() lies in [0, 1), so a rate of 0 gives everyone a dosage line and a rate of 1 gives
    // nobody one.
    p.hasDosage = rng.Uniform() >= s.noDosage;
    for (int k = 0; k < s.covariates; k++) {
      p.covariates.push_back(DrawCovariate(k, p.generation, rng));
      p.covariateMissing.push_back(rng.Uniform() < s.missingPheno);
    }
  }
}

// Picks the associated markers among well-imputed common ones where possible.
std::vector<Causal> ChooseCausal(const Settings& s, Random& rng, const std::vector<Marker>& markers) {
  std::vector<long> good, all;
  for (long m = 0; m < static_cast<long>(markers.size()); m++) {
    all.push_back(m);
    double maf = std::min(markers[m].freq, 1.0 - markers[m].freq);
    if (markers[m].quality >= 0.7 && maf >= 0.05 && !markers[m].hasMissing) good.push_back(m);
  }
  std::vector<Causal> causal;
  std::vector<bool> taken(markers.size(), false);
  for (int a = 0; a < s.affections; a++) {
    for (int k = 0; k < s.causal; k++) {
      // Every pick uses up one marker, so as long as there are more good markers than picks, at
      // least one good one is still free. After that the picks come from all markers, and good
      // ones may turn up there too.
      std::vector<long>& pool = good.size() > causal.size() ? good : all;
      long m = -1;
      // Markers already taken are redrawn up to 1000 times. If nothing free turns up, this status
      // keeps fewer associated markers than asked for; without the limit the loop would never end
      // once all are taken.
      for (int tries = 0; tries < 1000 && m < 0; tries++) {
        long candidate = pool[rng.Below(static_cast<long>(pool.size()))];
        if (!taken[candidate]) m = candidate;
      }
      if (m < 0) break;
      taken[m] = true;
      // The sign is random, so about half of the first alleles raise the risk and the others lower
      // it.
      causal.push_back({a, m, rng.Uniform() < 0.5 ? s.effect : -s.effect});
    }
  }
  // The order is fixed here, before main collects causalGenotypes in parallel to this list;
  // sorting later would pair genotypes with the wrong effects. No marker occurs twice, so there
  // are no ties.
  std::sort(causal.begin(), causal.end(),
            [](const Causal& x, const Causal& y) { return x.marker < y.marker; });
  return causal;
}

// Text of every dosage 0.000 to 2.000 with a trailing blank.
struct DosageTable {
  // Each entry is exactly six characters with the blank in front and no terminating zero, so it
  // has to be copied by length: entry 1234 holds " 1.234".
  char text[2001][6];
  DosageTable() {
    for (int k = 0; k <= 2000; k++) {
      text[k][0] = ' ';
      text[k][1] = static_cast<char>('0' + k / 1000);
      text[k][2] = '.';
      text[k][3] = static_cast<char>('0' + k / 100 % 10);
      text[k][4] = static_cast<char>('0' + k / 10 % 10);
      text[k][5] = static_cast<char>('0' + k % 10);
    }
  }
};

// Alleles are two bits: bit 0 from the father, bit 1 from the mother.
void DrawFounder(const std::vector<Marker>& markers, Random& rng, std::vector<uint8_t>& alleles) {
  // Two independent draws per marker give the Hardy-Weinberg proportions: with a frequency of 0.2,
  // 4 percent of persons carry two copies, 32 percent one and 64 percent none.
  const size_t n = markers.size();
  alleles.resize(n);
  for (size_t m = 0; m < n; m++) {
    const uint64_t t = markers[m].threshold;
    alleles[m] = static_cast<uint8_t>((rng.Next() < t) | ((rng.Next() < t) << 1));
  }
}

void DrawChild(const std::vector<uint8_t>& father, const std::vector<uint8_t>& mother,
               Random& rng, std::vector<uint8_t>& alleles) {
  // Both parents must already have alleles for every marker. Each marker makes its own choice of
  // parental allele, so neighbouring markers are inherited independently of each other.
  const size_t n = father.size();
  alleles.resize(n);
  uint64_t bits = 0;
  int left = 0;
  for (size_t m = 0; m < n; m++) {
    // A marker uses two random bits, so one 64-bit word serves 32 markers.
    if (left < 2) {
      bits = rng.Next();
      left = 64;
    }
    // The random bit selects which of the father's two alleles is passed on. A father coded 2
    // (binary 10) hands down 0 for a random bit of 0 and 1 for a random bit of 1; the mother's
    // side uses the second bit the same way.
    const int fromFather = (father[m] >> (bits & 1)) & 1;
    const int fromMother = (mother[m] >> ((bits >> 1) & 1)) & 1;
    bits >>= 2;
    left -= 2;
    alleles[m] = static_cast<uint8_t>(fromFather | (fromMother << 1));
  }
}

// A dosage in thousandths (0 to 2000) or missing, as kept for the VCF and BCF files.
const uint16_t missingCode = 0xffff;

// codes, when not null, receives the dosage of every marker as written.
void WriteDosageLine(Output& out, const std::string& key, const std::vector<uint8_t>& alleles,
                     std::vector<Marker>& markers, const Settings& s, Random& rng,
                     const DosageTable& table, uint16_t* codes) {
  out.Write(key);
  out.Write(" ML_DOSE", 8);
  const size_t n = markers.size();
  size_t done = 0;
  while (done < n) {
    // Working in chunks keeps the reservation small however many markers there are: 65536 * 6 + 1
    // bytes is about 384 KiB, well within the output buffer. The extra byte is for the newline.
    const size_t chunk = std::min<size_t>(n - done, 65536);
    char* p = out.Reserve(chunk * 6 + 1);
    char* start = p;
    for (size_t m = done; m < done + chunk; m++) {
      Marker& mk = markers[m];
      // The random number is drawn only for markers that have missing data at all. A missing
      // dosage skips the totals below, so the reported statistics rest on the dosages present.
      if (mk.hasMissing && rng.Uniform() < s.missingDosage) {
        std::memcpy(p, " -9", 3);
        p += 3;
        if (codes != nullptr) codes[m] = missingCode;
        continue;
      }
      // Adds the two allele bits to get the number of copies: codes 0, 1, 2 and 3 give 0, 1, 1 and
      // 2.
      const int g = (alleles[m] & 1) + (alleles[m] >> 1);
      double d = mk.mean[g];
      if (mk.noise > 0) d += mk.noise * rng.Normal();
      // Rounds to thousandths and then clamps, because the noise can push a dosage out of range:
      // 1.2346 becomes 1235, -0.2 becomes 0 and 2.1 becomes 2000. The clamp also keeps k a valid
      // index into the table.
      int k = static_cast<int>(d * 1000.0 + 0.5);
      k = k < 0 ? 0 : k > 2000 ? 2000 : k;
      std::memcpy(p, table.text[k], 6);
      p += 6;
      if (codes != nullptr) codes[m] = static_cast<uint16_t>(k);
      const int r = k % 1000;
      mk.count++;
      mk.sum += k;
      mk.sumSquares += static_cast<int64_t>(k) * k;
      // The nearest whole genotype may lie below or above: 1234 is 234 away from 1, while 1700 is
      // 300 away from 2.
      mk.sumDistance += r < 500 ? r : 1000 - r;
    }
    if (done + chunk == n) *p++ = '\n';
    // The bytes really written are counted, as a missing dosage takes three characters instead of
    // six.
    out.Advance(static_cast<size_t>(p - start));
    done += chunk;
  }
}

double Logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // The file is closed even after a short write, and success needs both the full length and a
  // clean close.
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

void Append(std::string& text, const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  text += buffer;
}

// The dosages of every dosage line, in thousandths, kept in a scratch file line by line while
// the dosage file is written, and read back a block of markers at a time for the VCF, which
// is written marker by marker.
class DosageCodes {
 public:
  bool Open(const std::string& path, long markers) {
    name = path;
    width = markers;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    ::unlink(path.c_str());  // removed when closed
    row.resize(static_cast<size_t>(markers));
    return true;
  }

  // Valid after Open, and the address stays the same from line to line because the row is not
  // resized again. The previous line's codes remain in it until overwritten, so a writer has to
  // set every marker, missing ones included.
  uint16_t* Row() { return row.data(); }

  // Stores the row of the next line.
  bool Append() {
    const size_t bytes = row.size() * sizeof(uint16_t);
    bool ok = ::pwrite(fd, row.data(), bytes, static_cast<off_t>(lines * bytes)) ==
              static_cast<ssize_t>(bytes);
    lines++;
    return ok;
  }

  long Lines() const { return lines; }

  // The codes of markers first .. first + count - 1 of every line: block[line * count + j].
  bool ReadBlock(long first, long count, std::vector<uint16_t>& block) const {
    block.resize(static_cast<size_t>(lines * count));
    const size_t bytes = static_cast<size_t>(count) * sizeof(uint16_t);
    for (long line = 0; line < lines; line++) {
      off_t at = static_cast<off_t>((line * width + first) * sizeof(uint16_t));
      if (::pread(fd, block.data() + line * count, bytes, at) != static_cast<ssize_t>(bytes))
        return false;
    }
    return true;
  }

  ~DosageCodes() {
    // The descriptor stays -1 when no VCF or BCF was asked for. The object owns it, so it should
    // be passed by reference, as main does; a copy would close the same descriptor a second time.
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string name;
  int fd = -1;
  long width = 0;
  long lines = 0;
  std::vector<uint16_t> row;
};

// Writes sample.vcf.gz with its .tbi and/or sample.bcf with its .csi: one record per marker
// on chromosome 1 at the position of its name, REF the second allele and ALT the first
// (counted) one, INFO AF and R2 with the text of sample.mlinfo's Freq1 and Rsq, FORMAT DS
// with the text of the dosage file ("." for -9), one sample per dosage line named by its key.
bool WriteVcfFiles(const Settings& s, const std::string& dir, const std::vector<Marker>& markers,
                   const std::vector<std::string>& keys, const DosageCodes& codes,
                   const std::vector<std::string>& af, const std::vector<std::string>& r2) {
  // The vectors af and r2 run parallel to markers, and keys to the lines in codes; main adds a key
  // together with each stored line.
  const long n = static_cast<long>(markers.size());
  const long samples = codes.Lines();
  // The hardware count may be reported as 0 when it is unknown, hence the lower bound of one
  // thread.
  const int threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  long length = 1;
  for (const Marker& m : markers) length = std::max(length, m.position + 1);

  // One header text serves both formats, written out as it stands for the VCF and parsed by htslib
  // for the BCF, so the two cannot drift apart.
  std::string header = "##fileformat=VCFv4.2\n##source=tarnwick-simulate\n";
  header += "##contig=<ID=1,length=" + std::to_string(length) + ">\n";
  header += "##INFO=<ID=AF,Number=A,Type=Float,Description=\"Estimated ALT allele frequency\">\n";
  header += "##INFO=<ID=R2,Number=1,Type=Float,Description=\"Estimated imputation accuracy (R-square)\">\n";
  header += "##FORMAT=<ID=DS,Number=A,Type=Float,Description=\"Estimated ALT allele dosage\">\n";
  header += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  for (const std::string& key : keys) header += "\t" + key;
  header += "\n";

  const std::string vcfPath = dir + "sample.vcf.gz", bcfPath = dir + "sample.bcf";
  BGZF* vcf = nullptr;
  if (s.vcf) {
    vcf = bgzf_open(vcfPath.c_str(), "w");
    if (vcf == nullptr) return false;
    bgzf_mt(vcf, threads, 256);
    if (bgzf_write(vcf, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
      return false;
  }
  htsFile* bcf = nullptr;
  bcf_hdr_t* bcfHeader = nullptr;
  bcf1_t* rec = nullptr;
  if (s.bcf) {
    bcf = hts_open(bcfPath.c_str(), "wb");
    if (bcf == nullptr) return false;
    hts_set_threads(bcf, threads);
    // Mode "r" leaves the file format line to the parsed text. The PASS filter is registered by
    // htslib itself, which is why the lookup of its id below works without a FILTER line in the
    // header.
    bcfHeader = bcf_hdr_init("r");
    if (bcf_hdr_parse(bcfHeader, &header[0]) != 0 || bcf_hdr_write(bcf, bcfHeader) != 0)
      return false;
    rec = bcf_init();
  }

  // The VCF's dosage texts, and the floats htslib reads from them.
  std::string text[2001];
  float value[2001];
  for (int k = 0; k <= 2000; k++) {
    char t[16];
    // The tab is part of the text, so a sample's column is added in one step: entry 1234 is a tab
    // followed by "1.234".
    std::snprintf(t, sizeof(t), "\t%d.%03d", k / 1000, k % 1000);
    text[k] = t;
    value[k] = static_cast<float>(k / 1000.0);
  }

  // Limits a block to 16,777,216 codes, or 32 MiB: 1000 samples allow 16,777 markers at a time.
  // The inner bound avoids a division by zero when no dosage line was written, the outer one keeps
  // at least one marker per block.
  const long block = std::max(1L, std::min(n, (16L << 20) / std::max(1L, samples)));
  std::vector<uint16_t> codesBlock;
  std::string line;
  std::vector<float> ds(static_cast<size_t>(samples));
  for (long first = 0; first < n; first += block) {
    const long count = std::min(block, n - first);
    if (!codes.ReadBlock(first, count, codesBlock)) return false;
    for (long j = 0; j < count; j++) {
      const Marker& m = markers[first + j];
      if (vcf != nullptr) {
        line = "1\t" + std::to_string(m.position) + "\t" + m.name + "\t" + m.allele2 + "\t" +
               m.allele1 + "\t.\tPASS\tAF=" + af[first + j] + ";R2=" + r2[first + j] + "\tDS";
        for (long i = 0; i < samples; i++) {
          // Codes lie sample by sample, so a marker's values are count apart. The stride is count
          // and not block, because the last block is usually shorter.
          const uint16_t c = codesBlock[i * count + j];
          if (c == missingCode) line += "\t.";
          else line += text[c];
        }
        line += "\n";
        if (bgzf_write(vcf, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
          return false;
      }
      if (bcf != nullptr) {
        // The record is reused for all markers; clearing it removes the previous marker's fields.
        bcf_clear(rec);
        rec->rid = 0;
        // BCF stores positions counted from zero, while the VCF text counts from one. The rid of 0
        // above is the header's only contig.
        rec->pos = m.position - 1;
        const char alleles[4] = {m.allele2, ',', m.allele1, 0};
        // Read back from the rounded text instead of the full-precision number, so that the BCF
        // holds the same values as the VCF.
        float frequency = static_cast<float>(std::atof(af[first + j].c_str()));
        float quality = static_cast<float>(std::atof(r2[first + j].c_str()));
        for (long i = 0; i < samples; i++) {
          const uint16_t c = codesBlock[i * count + j];
          // In BCF a missing float is one particular NaN bit pattern, which has to be set through
          // htslib; an ordinary NaN would count as a value.
          if (c == missingCode) bcf_float_set_missing(ds[i]);
          else ds[i] = value[c];
        }
        int pass = bcf_hdr_id2int(bcfHeader, BCF_DT_ID, "PASS");
        if (bcf_update_id(bcfHeader, rec, m.name.c_str()) < 0 ||
            bcf_update_filter(bcfHeader, rec, &pass, 1) < 0 ||
            bcf_update_alleles_str(bcfHeader, rec, alleles) < 0 ||
            bcf_update_info_float(bcfHeader, rec, "AF", &frequency, 1) < 0 ||
            bcf_update_info_float(bcfHeader, rec, "R2", &quality, 1) < 0 ||
            bcf_update_format_float(bcfHeader, rec, "DS", ds.data(), static_cast<int>(samples)) < 0 ||
            bcf_write(bcf, bcfHeader, rec) != 0)
          return false;
      }
    }
  }

  if (vcf != nullptr) {
    // The index is built by reading the finished file, so the last compressed blocks must be on
    // disk first. A minimum shift of 0 asks for the .tbi format, and the 14 used for the BCF asks
    // for .csi.
    if (bgzf_close(vcf) != 0 || tbx_index_build(vcfPath.c_str(), 0, &tbx_conf_vcf) != 0)
      return false;
  }
  if (bcf != nullptr) {
    bcf_destroy(rec);
    bcf_hdr_destroy(bcfHeader);
    if (hts_close(bcf) != 0 || bcf_index_build(bcfPath.c_str(), 14) != 0) return false;
  }
  return true;
}

}  // namespace

// Genotypes are held for one unit at a time. While the dosage lines go out, only the marker
// totals, the genotypes at associated markers and, for the VCF and BCF, the scratch file are kept;
// statuses, marker information and the variant files are then made from these.
int main(int argc, char** argv) {
  Settings s;
  int status = ReadArguments(argc, argv, s);
  if (status != 0) return status == 2 ? 0 : 1;

  std::error_code ec;
  // The error code is tested rather than the return value, which is also false when the folder
  // already exists.
  std::filesystem::create_directories(s.out, ec);
  if (ec) {
    std::printf("tarnwick-simulate: cannot create folder %s\n", s.out.c_str());
    return 1;
  }
  const std::string dir = s.out + "/";

  // All draws come from this one generator in a fixed order, so a seed reproduces a study only
  // while that order stays the same; an added or moved draw changes everything after it.
  // Compression and the VCF and BCF output draw nothing, so they leave the data unchanged.
  Random rng(s.seed);
  std::vector<Marker> markers;
  BuildMarkers(s, rng, markers);
  std::vector<Person> persons;
  std::vector<int> units;
  BuildPedigree(s, rng, persons, units);
  std::vector<Causal> causal = ChooseCausal(s, rng, markers);

  // Individuals with dosages but not in the pedigree, spread among the pedigree's units.
  const long extras = std::lround(s.extra * s.persons);
  std::vector<long> extraBefore;
  // The value is the unit that the individual is written before, from 0 up to units.size(), which
  // stands for the end of the file. Whole units are the only gaps, so families stay together.
  for (long e = 0; e < extras; e++) extraBefore.push_back(rng.Below(static_cast<long>(units.size()) + 1));
  // Sorted so that writeExtras can walk the list once with a single cursor while the unit number
  // rises.
  std::sort(extraBefore.begin(), extraBefore.end());

  Output dose;
  const std::string dosePath = dir + (s.gzip ? "sample.mldose.gz" : "sample.mldose");
  if (!dose.Open(dosePath, s.gzip, s.gzipLevel)) {
    std::printf("tarnwick-simulate: cannot write %s\n", dosePath.c_str());
    return 1;
  }
  static DosageTable table;
  // For the VCF and BCF files: the dosages of every line, and the samples' names.
  const bool variants = s.vcf || s.bcf;
  DosageCodes codes;
  std::vector<std::string> keys;
  if (variants && !codes.Open(dir + ".sample.dosages.tmp", s.markers)) {
    std::printf("tarnwick-simulate: cannot write the scratch file in %s\n", s.out.c_str());
    return 1;
  }
  // A null row tells WriteDosageLine not to keep codes.
  uint16_t* row = variants ? codes.Row() : nullptr;
  bool codesFailed = false;
  std::vector<std::vector<uint8_t>> alleles;  // of the current unit's members
  std::vector<uint8_t> extraAlleles;
  size_t nextExtra = 0;
  long extraCount = 0;
  long doseLines = 0;
  // Must be called with rising unit numbers, since a skipped unit would hold up the cursor. These
  // individuals get genotypes as founders do, but no entry in persons, so they count towards the
  // marker statistics and not towards the disease model.
  auto writeExtras = [&](long unit) {
    while (nextExtra < extraBefore.size() && extraBefore[nextExtra] == unit) {
      char key[64];
      ++extraCount;
      std::snprintf(key, sizeof(key), "XTR%05ld->XTR%05ld", extraCount, extraCount);
      DrawFounder(markers, rng, extraAlleles);
      WriteDosageLine(dose, key, extraAlleles, markers, s, rng, table, row);
      if (variants) {
        keys.push_back(key);
        codesFailed |= !codes.Append();
      }
      nextExtra++;
      doseLines++;
    }
  };
  for (size_t u = 0; u < units.size(); u++) {
    writeExtras(static_cast<long>(u));
    const int first = units[u];
    const int last = u + 1 < units.size() ? units[u + 1] : static_cast<int>(persons.size());
    // The inner vectors are reused from unit to unit, which saves allocating the genotypes of
    // every person anew.
    alleles.resize(static_cast<size_t>(last - first));
    for (int i = first; i < last; i++) {
      Person& p = persons[i];
      std::vector<uint8_t>& a = alleles[static_cast<size_t>(i - first)];
      // Relies on the parents standing earlier in the same unit, so their alleles are already
      // drawn. Indices in persons become positions in the unit by subtracting first.
      if (p.father < 0) DrawFounder(markers, rng, a);
      else DrawChild(alleles[static_cast<size_t>(p.father - first)],
                     alleles[static_cast<size_t>(p.mother - first)], rng, a);
      // Done for every person, also those without a dosage line, because their disease status
      // depends on these genotypes too. Order and length match causal.
      for (const Causal& c : causal)
        p.causalGenotypes.push_back(static_cast<uint8_t>((a[c.marker] & 1) + (a[c.marker] >> 1)));
      if (p.hasDosage) {
        WriteDosageLine(dose, p.famid + "->" + p.pid, a, markers, s, rng, table, row);
        if (variants) {
          keys.push_back(p.famid + "->" + p.pid);
          codesFailed |= !codes.Append();
        }
        doseLines++;
      }
    }
  }
  // Writes the individuals placed after the last unit.
  writeExtras(static_cast<long>(units.size()));
  if (!dose.Close()) {
    std::printf("tarnwick-simulate: writing %s failed\n", dosePath.c_str());
    return 1;
  }

  // Disease statuses: logistic model centred on the sample means, with the intercept found
  // by bisection so that the expected fraction of affected persons is the prevalence.
  std::vector<double> covariateMean(static_cast<size_t>(s.covariates), 0.0);
  for (const Person& p : persons)
    for (int k = 0; k < s.covariates; k++) covariateMean[k] += p.covariates[k] / persons.size();
  std::vector<double> predictor(persons.size());
  for (int a = 0; a < s.affections; a++) {
    for (size_t i = 0; i < persons.size(); i++) {
      // Each term is centred on its mean, 2 * freq for a genotype, so the intercept mainly carries
      // the prevalence. With beta 0.4 and a frequency of 0.2, one copy adds 0.4 * (1 - 0.4) = 0.24
      // and no copy adds -0.16.
      double x = 0;
      for (int k = 0; k < s.covariates; k++)
        x += CovariateEffect(k, a) * (persons[i].covariates[k] - covariateMean[k]);
      for (size_t c = 0; c < causal.size(); c++)
        if (causal[c].status == a)
          x += causal[c].beta * (persons[i].causalGenotypes[c] - 2.0 * markers[causal[c].marker].freq);
      predictor[i] = x;
    }
    double lo = -30, hi = 30;
    // The mean risk rises with the intercept, so each step keeps the half that holds the target. A
    // hundred halvings of a width of 60 go beyond the precision of double, leaving lo and hi
    // practically equal.
    for (int iteration = 0; iteration < 100; iteration++) {
      const double mid = 0.5 * (lo + hi);
      double mean = 0;
      for (double x : predictor) mean += Logistic(mid + x);
      mean /= static_cast<double>(persons.size());
      (mean < s.prevalence ? lo : hi) = mid;
    }
    for (size_t i = 0; i < persons.size(); i++) {
      int code = rng.Uniform() < Logistic(lo + predictor[i]) ? 2 : 1;
      // Applied after the status is drawn, so whether a status is unknown does not depend on the
      // disease.
      if (rng.Uniform() < s.missingPheno) code = 0;
      persons[i].affection.push_back(code);
    }
  }

  // The lines name the pedigree columns in order, statuses first and then covariates; the loops
  // that build ped below must keep the same order.
  std::string dat;
  for (int a = 0; a < s.affections; a++) dat += "A " + AffectionName(a) + "\n";
  for (int k = 0; k < s.covariates; k++) dat += "C " + CovariateName(k) + "\n";

  std::string ped;
  for (const Person& p : persons) {
    ped += p.famid + " " + p.pid + " " + p.fatid + " " + p.motid + " " + std::to_string(p.sex);
    for (int code : p.affection) ped += " " + std::to_string(code);
    for (int k = 0; k < s.covariates; k++) {
      ped += " ";
      // Missing covariates appear in two spellings, chosen at random, so a program that reads the
      // file meets both.
      if (p.covariateMissing[k]) ped += rng.Uniform() < 0.5 ? "-99.999" : "x";
      else Append(ped, CovariateFormat(k), p.covariates[k]);
    }
    ped += "\n";
  }

  // Marker information as an imputation run reports it: frequency, average distance from
  // the nearest genotype and r-squared estimated from the dosages written.
  std::string info = "SNP\tAl1\tAl2\tFreq1\tMAF\tQuality\tRsq\n";
  std::vector<std::string> afText, r2Text;  // the same Freq1 and Rsq, for the VCF
  for (const Marker& m : markers) {
    // These values stay in place for a marker whose dosages are all missing, where the means would
    // divide by zero.
    double freq = 0, rsq = 0, quality = 1;
    if (m.count > 0) {
      const double n = static_cast<double>(m.count);
      // The totals are in thousandths and their squares in millionths. Dosages 0, 1, 1 and 2 give
      // mean 1 and variance 6 / 4 - 1 = 0.5; the frequency is 0.5, the expected variance 0.5 and
      // so rsq 1.
      const double mean = m.sum / n / 1000.0;
      // For nearly constant dosages rounding can bring the difference just below zero.
      const double variance = std::max(0.0, m.sumSquares / n / 1e6 - mean * mean);
      freq = mean / 2.0;
      const double expected = 2.0 * freq * (1.0 - freq);
      // A marker without variation has an expected variance of 0 and gets an rsq of 0 instead of a
      // division by zero. Chance can lift the ratio above 1, so it is capped.
      rsq = expected > 1e-8 ? std::min(1.0, variance / expected) : 0.0;
      quality = 1.0 - m.sumDistance / n / 1000.0;
    }
    char line[256];
    std::snprintf(line, sizeof(line), "%s\t%c\t%c\t%.5f\t%.5f\t%.5f\t%.5f\n", m.name.c_str(),
                  m.allele1, m.allele2, freq, std::min(freq, 1.0 - freq), quality, rsq);
    info += line;
    if (variants) {
      // Uses the same format as the line above, so AF and R2 in the VCF agree with the marker
      // information digit for digit.
      std::snprintf(line, sizeof(line), "%.5f", freq);
      afText.push_back(line);
      std::snprintf(line, sizeof(line), "%.5f", rsq);
      r2Text.push_back(line);
    }
  }

  if (!WriteText(dir + "pheno.dat", dat) || !WriteText(dir + "pheno.ped", ped) ||
      !WriteText(dir + "sample.mlinfo", info)) {
    std::printf("tarnwick-simulate: cannot write the files in %s\n", s.out.c_str());
    return 1;
  }
  // A failed scratch write is checked first, so no variant file is built from incomplete codes.
  // The other files are already written by then.
  if (variants && (codesFailed || !WriteVcfFiles(s, dir, markers, keys, codes, afText, r2Text))) {
    std::printf("tarnwick-simulate: cannot write the VCF or BCF file in %s\n", s.out.c_str());
    return 1;
  }

  long inFamilies = 0, withoutDosage = 0;
  for (const Person& p : persons) {
    inFamilies += p.generation != 0;
    withoutDosage += !p.hasDosage;
  }
  std::printf("Wrote %s: %zu persons (%ld in families, %ld without dosages), %ld markers,\n",
              s.out.c_str(), persons.size(), inFamilies, withoutDosage, s.markers);
  std::printf("  %ld dosage lines (%ld of individuals not in the pedigree), seed %llu\n",
              doseLines, extraCount, static_cast<unsigned long long>(s.seed));
  std::printf("Associated markers (log odds ratio per copy of the first allele):\n");
  // Lists the values used in the simulation, in marker order: freq and rsq are the targets from
  // BuildMarkers and can differ from the estimates in sample.mlinfo.
  for (const Causal& c : causal)
    std::printf("  %-8s %-16s %+.3f  freq %.3f  rsq %.3f\n", AffectionName(c.status).c_str(),
                markers[c.marker].name.c_str(), c.beta, markers[c.marker].freq,
                markers[c.marker].quality);
  return 0;
}
