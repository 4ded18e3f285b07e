/*
 * Writes the results of each trait as a GWAS-SSF data file with a YAML metadata file beside it.
 * Write takes rows in order: a new trait name ends the current trait through End and starts the
 * next through Begin, while GwasSsfLine decides whether a row fits the format and gives its text.
 * The byte count, the sort keys and the running MD5 describe the same temporary file, so they
 * advance together with each line. End settles the order and the checksum before the metadata is
 * written, because the YAML quotes that checksum. Nothing gets its final name until Commit.
 */
#include "output/GwasSsf.h"


#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <htslib/hts.h>

#include "input/Chromosome.h"
#include "base/Error.h"
#include "base/TempFiles.h"
#include "math/ChiSquareTail.h"
#include "output/RowFlags.h"
#include "output/ResultsTable.h"

namespace
{

const char* const missing = "#NA";
const char* const placeholder = "FILL_IN";

// Below this a p-value from the table has lost digits; -log10 P still has them all.
const double smallestTableP = 1e-300;

bool IsAllele(const std::string& allele)
{
   return !allele.empty() &&
          std::all_of(allele.begin(), allele.end(),
                      [](char c) { return std::strchr("ACGTacgt", c) != nullptr; });
}

bool IsRsid(const std::string& name)
{
   return name.size() > 2 && name[0] == 'r' && name[1] == 's' &&
          std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a numeric field of the marker line, false when it holds no number.
bool FieldNumber(const std::string& text, double& value)
{
   // strtod leaves end at start when it reads nothing, as for NA. Trailing text is accepted, and
   // so is nan, so callers check the range with comparisons that NaN fails.
   const char* start = text.c_str();
   char* end = nullptr;
   value = std::strtod(start, &end);
   return end != start;
}

void Append(std::string& line, const std::string& field)
{
   line += '\t';
   line += field;
}

// REF and ALT of a marker: from a VCF record, ALT is the counted allele; from a name
// CHR:POS:REF:ALT, as the name has them. False when neither says.
bool ReferenceAlleles(const MarkerFields& marker, std::string& ref, std::string& alt)
{
   if (!marker.chrom.empty())
   {
      ref = marker.allele2;
      alt = marker.allele1;
      return true;
   }
   // The name is split at each colon: 1:1000:A:G gives four parts, of which the last two are REF
   // and ALT, while rs12 gives one part and no answer. An empty part still counts, so the number
   // of parts is the number of colons plus one.
   std::vector<std::string> parts;
   std::string::size_type start = 0;
   for (;;)
   {
      std::string::size_type colon = marker.name.find(':', start);
      parts.push_back(
          marker.name.substr(start, colon == std::string::npos ? colon : colon - start));
      if (colon == std::string::npos)
         break;
      start = colon + 1;
   }
   if (parts.size() != 4 || !IsAllele(parts[2]) || !IsAllele(parts[3]))
      return false;
   ref = parts[2];
   alt = parts[3];
   return true;
}

// A trait's name as part of a file name: letters, digits, '.', '_' and '-' kept, any other
// byte '_'.
std::string FilePart(const std::string& name)
{
   std::string part = name;
   for (char& c : part)
      if (!(std::isalnum((unsigned char)c) || c == '.' || c == '_' || c == '-'))
         c = '_';
   return part.empty() ? "_" : part;
}

// A YAML scalar in double quotes.
std::string Quoted(const std::string& text)
{
   std::string quoted = "\"";
   for (char c : text)
   {
      if (c == '"' || c == '\\')
         quoted += '\\';
      quoted += c;
   }
   return quoted + "\"";
}

std::string DataPath(const std::string& prefix, const std::string& trait)
{
   return prefix + "." + FilePart(trait) + ".gwas-ssf.tsv";
}

std::string BaseName(const std::string& path)
{
   std::string::size_type slash = path.rfind('/');
   return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int GwasSsfChromosome(const std::string& name)
{
   // The chromosome the name stands for (09, chr9, 23 and XY read as they are meant), in the
   // format's codes: the pseudo-autosomal parts of X (XY) lie on X, MT is 25.
   const int code = ChromosomeCode(name);
   // Each test looks at the code ChromosomeCode gave, so MT, which turns from 26 into 25, is not
   // then taken for XY and moved to 23. Codes 1 to 24 pass unchanged, and so does 0 for an unknown
   // name.
   if (code == 25)
      return 23;
   if (code == 26)
      return 25;
   return code;
}

std::string GwasSsfHeader(bool withTest)
{
   return std::string("chromosome\tbase_pair_location\teffect_allele\tother_allele\tbeta\t"
                      "standard_error\teffect_allele_frequency\tp_value\tvariant_id\trsid\tn\t"
                      "info\todds_ratio\tci_lower\tci_upper") +
          (withTest ? "\ttest\n" : "\n");
}

// Every reason to leave a row out returns an empty text before any field is built, and the caller
// takes that as its signal. chromosome and position can already be set by then, so they mean
// something only with a non-empty result.
std::string GwasSsfLine(const AssociationRow& row, int& chromosome, long long& position,
                        bool withTest)
{
   if (row.marker == nullptr || !row.wald)
      return "";
   const MarkerFields& marker = *row.marker;
   std::string chrom;
   position = -1;
   if (!TablePosition(marker, chrom, position) || position <= 0)
      return "";
   chromosome = GwasSsfChromosome(chrom);
   if (chromosome == 0)
      return "";
   if (!marker.hasAlleles || !IsAllele(marker.allele1) || !IsAllele(marker.allele2))
      return "";
   double frequency;
   // FieldNumber fails on NA, and the negated range test turns NaN away as well, which frequency <
   // 0 || frequency > 1 would let through.
   if (!FieldNumber(marker.frequency, frequency) || !(frequency >= 0 && frequency <= 1))
      return "";
   if (!std::isfinite(row.effect) || !std::isfinite(row.stderror))
      return "";

   std::string line = std::to_string(chromosome);
   Append(line, std::to_string(position));
   Append(line, marker.allele1);
   Append(line, marker.allele2);
   Append(line, FullPrecision(row.effect));
   Append(line, FullPrecision(row.stderror));
   Append(line, FullPrecision(row.frequency));
   // A double below about 2.2e-308 loses digits, and below about 5e-324 it becomes 0. The text is
   // then made from the log10 of the chi-square tail, so a P of 1e-400 is still written as a power
   // of ten rather than as 0.
   if (row.pvalue >= smallestTableP)
      Append(line, FullPrecision(row.pvalue));
   else
   {
      char text[64];
      Append(line, PowerOfTenText(ChiSquareLog10Tail(row.chisq), 6, text, sizeof(text)));
   }

   std::string ref, alt;
   // The identifier is built from the GWAS-SSF chromosome code, not the chromosome's name: a
   // marker X:1000:A:G at position 1000 of X gives 23_1000_A_G.
   if (ReferenceAlleles(marker, ref, alt))
      Append(line,
             std::to_string(chromosome) + "_" + std::to_string(position) + "_" + ref + "_" + alt);
   else
      Append(line, missing);
   Append(line, IsRsid(marker.name) ? marker.name : missing);
   // A quantitative trait has no cases and controls, nor an odds ratio.
   const ModelDeclaration& model = ModelDeclarationOf(row.kind);
   Append(line, std::to_string(model.groups ? row.cases + row.controls : row.n));
   double quality;
   bool info = FieldNumber(marker.quality, quality) && quality >= 0 && quality <= 1;
   Append(line, info ? FullPrecision(row.quality) : missing);
   double odds = std::exp(row.effect);
   Append(line, model.oddsRatio && std::isfinite(odds) ? FullPrecision(odds) : missing);
   // The limits are on the beta scale even where an odds ratio is given: beta 0.2 with standard
   // error 0.1 gives 0.004 and 0.396.
   Append(line, FullPrecision(row.effect - 1.96 * row.stderror));
   Append(line, FullPrecision(row.effect + 1.96 * row.stderror));
   if (withTest)
      Append(line, RowModelName(row));
   line += '\n';
   return line;
}

GwasSsfWriter::GwasSsfWriter(const std::string& prefix, const GwasSsfStudy& study)
    : prefix(prefix), study(study)
{
}

// The pending files of the traits discard themselves.
GwasSsfWriter::~GwasSsfWriter()
{
   if (md5 != nullptr)
      hts_md5_destroy(md5);
}

void GwasSsfWriter::Fail(const std::string& path, int code) const
{
   // A short write can leave errno at 0, and strerror(0) would report success as the reason.
   if (code == 0)
      code = EIO;
   error("The GWAS-SSF file %s cannot be written (%s)\n", path.c_str(), std::strerror(code));
}

std::FILE* GwasSsfWriter::Create(const std::string& path, PendingFile& pending)
{
   int code = pending.Create(path);
   if (code != 0)
      Fail(path, code);
   return pending.Stream();
}

// Each Begin resets everything that belongs to one temporary file. The header counts towards
// written and the MD5, so the first row's key points just past it. traits holds pointers, so a
// Trait stays where it is when the vector grows.
void GwasSsfWriter::Begin(const char* name)
{
   traits.emplace_back(new Trait);
   Trait& trait = *traits.back();
   trait.name = name;
   trait.path = DataPath(prefix, trait.name);
   trait.metaPath = trait.path + "-meta.yaml";
   file = Create(trait.path, *trait.data);
   keys.clear();
   sorted = true;
   line = GwasSsfHeader(!study.testNote.empty());
   written = (long)line.size();
   md5 = hts_md5_init();
   if (md5 == nullptr)
      error("Not enough memory\n");
   hts_md5_update(md5, line.data(), (unsigned long)line.size());
   errno = 0;
   if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
      Fail(trait.path, errno);
}

void GwasSsfWriter::Write(const AssociationRow& row)
{
   const char* name = row.trait != nullptr ? row.trait : "";
   if (traits.empty() || file == nullptr || traits.back()->name != name)
   {
      End();
      Begin(name);
   }
   Trait& trait = *traits.back();
   // These are gathered before the row can be left out, so a row that the format cannot hold still
   // counts towards the sample sizes in the metadata.
   trait.cases = std::max(trait.cases, row.cases);
   trait.controls = std::max(trait.controls, row.controls);
   trait.kind = row.kind;
   trait.persons = std::max(trait.persons, row.n);
   trait.sexOnX = trait.sexOnX || row.sexTerm;
   int chromosome = 0;
   long long position = 0;
   line = GwasSsfLine(row, chromosome, position, !study.testNote.empty());
   if (line.empty())
   {
      trait.leftOut++;
      return;
   }
   // Comparing with the last key is enough, as one step down anywhere spoils the order. Equal
   // positions keep sorted true: the rows of one position stay in arrival order.
   if (!keys.empty() && (chromosome < keys.back().chromosome ||
                         (chromosome == keys.back().chromosome && position < keys.back().position)))
      sorted = false;
   // The offset is taken before written moves on, so it points at the first byte of this line; the
   // length includes its line break.
   keys.push_back({chromosome, position, written, (int)line.size()});
   errno = 0;
   if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
      Fail(trait.path, errno);
   hts_md5_update(md5, line.data(), (unsigned long)line.size());
   written += (long)line.size();
   trait.rows++;
}

void GwasSsfWriter::End()
{
   if (file == nullptr)
      return;
   Trait& trait = *traits.back();
   errno = 0;
   // The flush moves the last buffered bytes to the file before it is opened a second time below,
   // and brings out a write error, such as a full disk, that fwrite did not show.
   if (std::fflush(file) != 0)
      Fail(trait.path, errno);
   // A null file makes a second End do nothing and makes the next Write begin a new trait.
   file = nullptr;

   // Rows that did not arrive in order are sorted (stably) into a second temporary file; only
   // then does the file pass through memory.
   if (!sorted)
   {
      std::string contents;
      std::FILE* in = std::fopen(trait.data->TemporaryPath().c_str(), "rb");
      if (in == nullptr)
         Fail(trait.path, errno);
      contents.resize(written);
      size_t got = std::fread(&contents[0], 1, contents.size(), in);
      std::fclose(in);
      if (got != contents.size())
         Fail(trait.path, EIO);
      std::stable_sort(keys.begin(), keys.end(),
                       [](const Key& a, const Key& b) {
                          return a.chromosome != b.chromosome ? a.chromosome < b.chromosome
                                                              : a.position < b.position;
                       });
      // The sorted copy is a second PendingFile for the same final path. The first is discarded
      // only after the copy is written and flushed; the copy then takes its place in the trait, so
      // Commit renames the sorted one.
      std::unique_ptr<PendingFile> sortedFile(new PendingFile);
      std::FILE* out = Create(trait.path, *sortedFile);
      const std::string header = GwasSsfHeader(!study.testNote.empty());
      std::string sortedText = header;
      sortedText.reserve(contents.size());
      for (const Key& key : keys)
         sortedText.append(contents, key.offset, key.length);
      errno = 0;
      if (std::fwrite(sortedText.data(), 1, sortedText.size(), out) != sortedText.size() ||
          std::fflush(out) != 0)
         Fail(trait.path, errno);
      trait.data->Discard();
      trait.data = std::move(sortedFile);
      // A checksum depends on the order of the bytes, so the one gathered during Write no longer
      // holds and starts again from the sorted text.
      hts_md5_reset(md5);
      hts_md5_update(md5, sortedText.data(), (unsigned long)sortedText.size());
   }
   keys.clear();
   keys.shrink_to_fit();

   unsigned char digest[16];
   hts_md5_final(digest, md5);
   hts_md5_destroy(md5);
   md5 = nullptr;
   char hex[33];
   hts_md5_hex(hex, digest);
   trait.md5 = hex;

   WriteMetadata(trait);
}

// Runs after End has set md5, and takes the model from the last row of the trait. A grouped model
// gives cases plus controls as the sample size and lists both; any other gives persons and no case
// counts.
void GwasSsfWriter::WriteMetadata(Trait& trait)
{
   const ModelDeclaration& model = ModelDeclarationOf(trait.kind);
   std::string yaml;
   yaml += "# GWAS-SSF metadata of " + BaseName(trait.path) + ", written by " + study.software +
           ".\n# Replace every " + placeholder + " before submitting.\n---\n";
   yaml += "date_metadata_last_modified: " + study.date + "\n";
   yaml += "trait_description:\n  - " + Quoted(trait.name) + "\n";
   yaml += "genome_assembly: " + (study.assembly.empty() ? placeholder : study.assembly) + "\n";
   yaml += "coordinate_system: 1-based\n";
   yaml += std::string("genotyping_technology:\n  - ") + placeholder + "\n";
   yaml += "samples:\n";
   yaml += "  - sample_size: " +
           std::to_string(model.groups ? trait.cases + trait.controls : trait.persons) + "\n";
   yaml += std::string("    sample_ancestry_category:\n      - ") + placeholder + "\n";
   if (!model.groups)
      yaml += "    case_control_study: false\n";
   else
   {
      yaml += "    case_control_study: true\n";
      yaml += "    case_count: " + std::to_string(trait.cases) + "\n";
      yaml += "    control_count: " + std::to_string(trait.controls) + "\n";
   }
   yaml += "sex: combined\n";
   yaml += "data_file_name: " + Quoted(BaseName(trait.path)) + "\n";
   yaml += "file_type: GWAS-SSF v1.1\n";
   yaml += "data_file_md5sum: " + trait.md5 + "\n";
   yaml += "analysis_software: " + Quoted(study.software) + "\n";
   if (study.covariates.empty() && !trait.sexOnX)
      yaml += "adjusted_covariates: []\n";
   else
   {
      yaml += "adjusted_covariates:\n";
      for (const std::string& covariate : study.covariates)
         yaml += "  - " + Quoted(covariate) + "\n";
      // The sex term the analysis adds to the models of chromosome X.
      if (trait.sexOnX)
         yaml += "  - " + Quoted("sex (chromosome X)") + "\n";
   }
   // A screening run's rows come from several tests: its note says which.
   yaml += std::string("author_notes: \"") +
           (study.testNote.empty() ? model.betaNote : study.testNote.c_str()) +
           "; ci_lower and ci_upper are beta -/+ 1.96 standard_error; info is the imputation "
           "r-squared" +
           (study.offsets.empty()
               ? std::string()
               : "; every fit took the LOCO predictions of regenie's step 1 listed in " +
                    BaseName(study.offsets) + " as offsets") +
           "\"\n";
   yaml += "is_harmonised: false\n";
   yaml += "is_sorted: true\n";

   std::FILE* out = Create(trait.metaPath, *trait.meta);
   errno = 0;
   if (std::fwrite(yaml.data(), 1, yaml.size(), out) != yaml.size() || std::fflush(out) != 0)
      Fail(trait.metaPath, errno);
}

void GwasSsfWriter::Commit()
{
   End();
   for (auto& trait : traits)
   {
      int code = trait->data->Commit();
      if (code != 0)
         Fail(trait->path, code);
      code = trait->meta->Commit();
      if (code != 0)
         Fail(trait->metaPath, code);
   }
   // The notes wait until every file has its final name, since a failed rename stops the run in
   // Fail and notes about files that are not there would mislead.
   for (const auto& pointer : traits)
   {
      const Trait& trait = *pointer;
      if (trait.leftOut > 0)
         note("%s: %ld of %ld rows left out of %s (no position on chromosomes 1-22, X, Y or MT, "
              "no A/C/G/T alleles, or no frequency, beta, standard error or p-value)",
              trait.name.c_str(), trait.leftOut, trait.leftOut + trait.rows, trait.path.c_str());
      note("%s: replace %s (%s) before submitting", trait.metaPath.c_str(), placeholder,
           study.assembly.empty()
               ? "genome_assembly, genotyping_technology, sample_ancestry_category"
               : "genotyping_technology, sample_ancestry_category");
   }
}
