#include "output/ResultsTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Error.h"
#include "math/ChiSquareTail.h"

namespace
{

// Temporary files of the tables not yet committed, with the process that made each. error()
// ends the process through exit(), which skips the destructors of local objects, so an
// atexit handler removes what is left; the process id keeps a forked child that exits from
// removing its parent's file. The list is allocated once and never freed, so that it outlives
// every static destructor that might still run before the handler.
struct Pending
{
   std::string path;
   pid_t owner;
};

std::mutex pendingLock;
std::vector<Pending>* pending = nullptr;

void RemovePending()
{
   std::lock_guard<std::mutex> guard(pendingLock);
   if (pending == nullptr)
      return;
   for (const Pending& p : *pending)
      if (p.owner == getpid())
         unlink(p.path.c_str());
   pending->clear();
}

void AddPending(const std::string& path)
{
   std::lock_guard<std::mutex> guard(pendingLock);
   if (pending == nullptr)
   {
      pending = new std::vector<Pending>;
      std::atexit(RemovePending);
   }
   pending->push_back({path, getpid()});
}

void DropPending(const std::string& path)
{
   std::lock_guard<std::mutex> guard(pendingLock);
   if (pending == nullptr)
      return;
   pending->erase(std::remove_if(pending->begin(), pending->end(),
                                 [&](const Pending& p) { return p.path == path; }),
                  pending->end());
}

const char* const columns[] = {
   "#TRAIT", "CHROM",  "POS", "ID", "A1",         "A2", "A1_FREQ", "RSQ",      "N",    "N_CASES",
   "N_CONTROLS", "MODEL", "BETA", "OR", "SE", "WALD_CHISQ", "P",   "LOG10P", "LR_CHISQ", "LR_P",
   "LR_LOG10P", "FLAG"};

// A marker field for the table: "NA" when empty.
const std::string& TextOrMissing(const std::string& text)
{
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
   line += '\t';
   line += field;
}

} // namespace

void RegisterTemporaryFile(const std::string& path)
{
   AddPending(path);
}

void ForgetTemporaryFile(const std::string& path)
{
   DropPending(path);
}

std::string FullPrecision(double v)
{
   if (std::isnan(v))
      return "NA";
   if (std::isinf(v))
      return v > 0 ? "inf" : "-inf";
   // The shortest form of a double takes at most 24 characters ("-2.2250738585072014e-308").
   char text[32];
   std::to_chars_result result = std::to_chars(text, text + sizeof(text), v);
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
   if (first == last || !std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; }))
      return false;
   long long value = 0;
   std::from_chars_result read = std::from_chars(first, last, value);
   if (read.ec != std::errc() || read.ptr != last)
      return false;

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
   const bool alleles = marker.count > 4;

   std::string line = TextOrMissing(row.trait != nullptr ? row.trait : "");
   Append(line, TextOrMissing(chrom));
   Append(line, position >= 0 ? std::to_string(position) : missing);
   Append(line, TextOrMissing(marker.name));
   Append(line, alleles ? TextOrMissing(marker.allele1) : missing);
   Append(line, alleles ? TextOrMissing(marker.allele2) : missing);
   Append(line, StartsWithNumber(marker.frequency) ? FullPrecision(row.frequency) : missing);
   Append(line, StartsWithNumber(marker.quality) ? FullPrecision(row.quality) : missing);
   Append(line, std::to_string(row.cases + row.controls));
   Append(line, std::to_string(row.cases));
   Append(line, std::to_string(row.controls));
   Append(line, RowModelName(row.model));
   if (row.wald)
   {
      Append(line, FullPrecision(row.effect));
      Append(line, FullPrecision(std::exp(row.effect)));
      Append(line, FullPrecision(row.stderror));
      Append(line, FullPrecision(row.chisq));
      Append(line, FullPrecision(row.pvalue));
      Append(line, FullPrecision(ChiSquareLog10Tail(row.chisq)));
   }
   else
      for (int i = 0; i < 6; i++)
         Append(line, missing);
   if (row.likelihoodRatio)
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
   if (file == nullptr)
      return;
   std::fclose(file);
   file = nullptr;
   unlink(temporary.c_str());
   DropPending(temporary);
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
   Discard();
   path = prefix + ".tsv";

   // A folder in the way would only show at the rename, after the whole run.
   struct stat existing;
   if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
      Fail(EISDIR);

   // A name of this process in the same folder, so that the rename stays within one file
   // system; O_EXCL never takes over a file that is there already, and the mode follows the
   // umask as for any file the program writes.
   const std::string base = path + ".tmp-" + std::to_string(getpid());
   int fd = -1;
   for (int attempt = 0; fd < 0; attempt++)
   {
      temporary = attempt == 0 ? base : base + "-" + std::to_string(attempt);
      fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt == 99))
         Fail(errno);
   }
   AddPending(temporary);

   file = fdopen(fd, "w");
   if (file == nullptr)
   {
      int code = errno;
      close(fd);
      unlink(temporary.c_str());
      DropPending(temporary);
      Fail(code);
   }
   std::setvbuf(file, nullptr, _IOFBF, 1 << 16);

   // A table of an earlier run goes now: a run that does not complete leaves no PREFIX.tsv
   // at all rather than an older one that looks like its result.
   if (unlink(path.c_str()) != 0 && errno != ENOENT)
      Fail(errno);

   line = ResultsTableHeader();
   errno = 0;
   if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
      Fail(errno);
}

void ResultsTable::Write(const AssociationRow& row)
{
   line = ResultsTableLine(row);
   errno = 0;
   if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
      Fail(errno);
}

void ResultsTable::Commit()
{
   if (file == nullptr)
      return;
   errno = 0;
   if (std::fflush(file) != 0)
      Fail(errno);
   // On disk before the name says complete; a file system without fsync for the file (EINVAL)
   // has nothing to wait for.
   if (fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS)
      Fail(errno);
   std::FILE* closing = file;
   file = nullptr;
   if (std::fclose(closing) != 0)
   {
      int code = errno;
      unlink(temporary.c_str());
      DropPending(temporary);
      Fail(code);
   }
   if (std::rename(temporary.c_str(), path.c_str()) != 0)
   {
      int code = errno;
      unlink(temporary.c_str());
      DropPending(temporary);
      Fail(code);
   }
   DropPending(temporary);
}
