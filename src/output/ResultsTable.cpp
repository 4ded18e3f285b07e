#include "output/ResultsTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "input/Chromosome.h"
#include "base/Error.h"
#include "base/TempFiles.h"
#include "math/ChiSquareTail.h"
#include "output/RowFlags.h"

namespace
{

// ResultsTableLine appends its fields in exactly this order, 22 of them, so a new column needs a
// change in both places.
const char* const columns[] = {
   "#TRAIT", "CHROM",  "POS", "ID", "A1",         "A2", "A1_FREQ", "RSQ",      "N",    "N_CASES",
   "N_CONTROLS", "MODEL", "BETA", "OR", "SE", "WALD_CHISQ", "P",   "LOG10P", "LR_CHISQ", "LR_P",
   "LR_LOG10P", "FLAG"};

// A marker field for the table: "NA" when empty.
const std::string& TextOrMissing(const std::string& text)
{
   // Static because the function returns a reference, which must outlive the call.
   static const std::string missing = "NA";
   return text.empty() ? missing : text;
}

// Whether strtod reads a number at the start of text, as atof does for the report.
bool StartsWithNumber(const std::string& text)
{
   const char* start = text.c_str();
   char* end = nullptr;
   std::strtod(start, &end);
   return end != start;
}

void Append(std::string& line, const std::string& field)
{
   // The tab goes before the field, so ResultsTableLine starts its first field without Append and
   // no line ends in a tab.
   line += '\t';
   line += field;
}

} // namespace

std::string FullPrecision(double v)
{
   if (std::isnan(v))
      return "NA";
   if (std::isinf(v))
      return v > 0 ? "inf" : "-inf";
   // The shortest form of a double takes at most 24 characters ("-2.2250738585072014e-308").
   char text[32];
   std::to_chars_result result = std::to_chars(text, text + sizeof(text), v);
   // to_chars writes no closing zero, so the text ends at result.ptr.
   return std::string(text, result.ptr);
}

bool ParseMarkerPosition(const std::string& name, std::string& chrom, long long& position)
{
   std::string::size_type colon = name.find(':');
   if (colon == std::string::npos || colon == 0)
      return false;
   std::string::size_type end = name.find(':', colon + 1);
   if (end == std::string::npos)
      end = name.size();
   const char* first = name.data() + colon + 1;
   const char* last = name.data() + end;
   // from_chars alone would accept a minus sign, so "1:-5" has to be refused here.
   if (first == last || !std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; }))
      return false;
   long long value = 0;
   std::from_chars_result read = std::from_chars(first, last, value);
   if (read.ec != std::errc() || read.ptr != last)
      return false;

   // In "chr1:1234" the colon is at 4 and three letters are skipped; in "chr:1234" it is at 3,
   // nothing would be left of the chromosome, and the name is refused.
   std::string::size_type skip = 0;
   if (colon > 3 && strncasecmp(name.c_str(), "chr", 3) == 0)
      skip = 3;
   else if (colon == 3 && strncasecmp(name.c_str(), "chr", 3) == 0)
      return false;
   chrom = name.substr(skip, colon - skip);
   position = value;
   return true;
}

std::string ResultsTableHeader()
{
   std::string header;
   for (const char* column : columns)
   {
      if (!header.empty())
         header += '\t';
      header += column;
   }
   header += '\n';
   return header;
}

bool TablePosition(const MarkerFields& marker, std::string& chrom, long long& position)
{
   // A marker with its own chromosome does not fall back to its name, even when its position is
   // negative; chrom is then set although the result is false.
   if (!marker.chrom.empty())
   {
      chrom = marker.chrom;
      position = marker.position;
      return position >= 0;
   }
   return ParseMarkerPosition(marker.name, chrom, position);
}

std::string ResultsTableLine(const AssociationRow& row)
{
   static const MarkerFields noMarker;
   const MarkerFields& marker = row.marker != nullptr ? *row.marker : noMarker;
   const std::string missing = "NA";

   std::string chrom;
   long long position = -1;
   TablePosition(marker, chrom, position);

   // The report shows the alleles only for a marker-information line of five fields or more.
   const bool alleles = marker.hasAlleles;

   std::string line = TextOrMissing(row.trait != nullptr ? row.trait : "");
   Append(line, TextOrMissing(ChromosomeTableName(chrom)));
   Append(line, position >= 0 ? std::to_string(position) : missing);
   Append(line, TextOrMissing(marker.name));
   Append(line, alleles ? TextOrMissing(marker.allele1) : missing);
   Append(line, alleles ? TextOrMissing(marker.allele2) : missing);
   Append(line, StartsWithNumber(marker.frequency) ? FullPrecision(row.frequency) : missing);
   Append(line, StartsWithNumber(marker.quality) ? FullPrecision(row.quality) : missing);
   // The columns the row's model does not fill are NA (a quantitative trait has neither
   // cases nor controls, nor an odds ratio); the layout stays.
   const ModelDeclaration& model = ModelDeclarationOf(row.kind);
   Append(line, std::to_string(row.n));
   Append(line, model.groups ? std::to_string(row.cases) : missing);
   Append(line, model.groups ? std::to_string(row.controls) : missing);
   Append(line, RowModelName(row));
   if (row.wald)
   {
      Append(line, FullPrecision(row.effect));
      Append(line, model.oddsRatio ? FullPrecision(std::exp(row.effect)) : missing);
      Append(line, FullPrecision(row.stderror));
      Append(line, FullPrecision(row.chisq));
      Append(line, FullPrecision(row.pvalue));
      Append(line, FullPrecision(ChiSquareLog10Tail(row.chisq)));
   }
   else
      for (int i = 0; i < 6; i++)
         Append(line, missing);
   if (row.likelihoodRatio && model.likelihoodRatio)
   {
      Append(line, FullPrecision(row.lrStatistic));
      Append(line, FullPrecision(row.lrPvalue));
      Append(line, FullPrecision(ChiSquareLog10Tail(row.lrStatistic)));
   }
   else
      for (int i = 0; i < 3; i++)
         Append(line, missing);
   Append(line, RowFlagText(row.flags));
   line += '\n';
   return line;
}

ResultsTable::~ResultsTable()
{
   Discard();
}

void ResultsTable::Discard()
{
   output.Discard();
   file = nullptr;
}

void ResultsTable::Fail(int code) const
{
   // A stream that fails without a reason from the system is an input/output error.
   if (code == 0)
      code = EIO;
   error("The results table %s cannot be written (%s)\n", path.c_str(), std::strerror(code));
}

void ResultsTable::Open(const std::string& prefix)
{
   // Drops an uncommitted table left by an earlier Open of this object.
   Discard();
   path = prefix + ".tsv";

   // A folder in the way would only show at the rename, after the whole run.
   struct stat existing;
   if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
      Fail(EISDIR);

   // A table of an earlier run stays until this one is complete.
   int code = output.Create(path);
   if (code != 0)
      Fail(code);
   file = output.Stream();

   line = ResultsTableHeader();
   // fwrite may fail without setting errno; clearing it keeps an old code from being reported as
   // the reason.
   errno = 0;
   if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
      Fail(errno);
}

void ResultsTable::Write(const AssociationRow& row)
{
   line = ResultsTableLine(row);
   errno = 0;
   // The stream buffers, so a full disk may show only at a later row or in Commit.
   if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
      Fail(errno);
}

void ResultsTable::Commit()
{
   if (file == nullptr)
      return;
   // Cleared before the outcome is known, so the table counts as closed even when the commit of
   // output fails, and a second call returns at once.
   file = nullptr;
   int code = output.Commit();
   if (code != 0)
      Fail(code);
}
