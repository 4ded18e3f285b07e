#include "input/VcfReader.h"

#include "input/ChromosomeX.h"
#include "input/Chromosome.h"
#include "input/CommaList.h"
#include "input/Region.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/kseq.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include "base/Error.h"
#include "base/Format.h"
#include "pedigree/Pedigree.h"

namespace
{

// htslib reports problems on standard error by itself; the reader reports them through
// error() with the file and the record instead.
void SilenceHtslib()
{
   hts_set_log_level(HTS_LOG_OFF);
}

// The BGZF stream of a compressed VCF or of a BCF file; null for a plain VCF, which htslib
// reads without one.
BGZF* CompressedStream(htsFile* fp)
{
   const htsFormat* format = hts_get_format(fp);
   if (format->format == bcf || format->compression == bgzf || format->compression == gzip)
      return fp->fp.bgzf;
   return nullptr;
}

// The next line of a compressed VCF (bgzip or gzip) into line, as hts_getline reads it
// through bgzf_getline: without its '\n' and one '\r' before it; -1 at the end, -2 when the
// stream cannot be read, -3 without memory. The end of the line is found with memchr, where
// bgzf_getline looks at every byte in turn: that loop took a quarter of a counting pass on
// one thread, and bounded the reading thread of a pass with decompression threads.
int ReadCompressedLine(htsFile* fp, kstring_t* line)
{
   BGZF* stream = fp->fp.bgzf;
   line->l = 0;
   int state = 0;
   while (state == 0)
   {
      if (stream->block_offset >= stream->block_length)
      {
         if (bgzf_read_block(stream) != 0)
         {
            state = -2;
            break;
         }
         if (stream->block_length == 0)
         {
            state = -1;
            break;
         }
      }
      const char* from =
          static_cast<const char*>(stream->uncompressed_block) + stream->block_offset;
      const size_t left = static_cast<size_t>(stream->block_length - stream->block_offset);
      const char* end = static_cast<const char*>(std::memchr(from, '\n', left));
      const size_t length = end != nullptr ? static_cast<size_t>(end - from) : left;
      if (end != nullptr)
         state = 1;
      if (ks_resize(line, line->l + length + 2) < 0)
      {
         state = -3;
         break;
      }
      std::memcpy(line->s + line->l, from, length);
      line->l += length;
      // Past the '\n'; a block read to its end is left for the next one.
      stream->block_offset += static_cast<int>(length) + 1;
      if (stream->block_offset >= stream->block_length)
      {
         stream->block_offset = 0;
         stream->block_length = 0;
      }
   }
   if (state < -1 || (line->l == 0 && state < 0))
      return state;
   stream->uncompressed_address += static_cast<int64_t>(line->l) + 1;
   fp->lineno++;
   if (line->l > 0 && line->s[line->l - 1] == '\r')
      line->l--;
   line->s[line->l] = '\0';
   return line->l <= INT_MAX ? static_cast<int>(line->l) : INT_MAX;
}

} // namespace

// One state of the file's header (it grows when a line uses a field it does not define),
// shared by the records read under it. vcf_parse keeps a scratch buffer inside the header it
// is given, so two threads never parse with the same header object: each decoder borrows a
// copy of its own from this pool, made the first time it is needed and reused after.
struct VcfHeader
{
   bcf_hdr_t* master;
   std::mutex lock;
   std::vector<bcf_hdr_t*> spare;

   explicit VcfHeader(bcf_hdr_t* header) : master(header) {}
   ~VcfHeader()
   {
      for (bcf_hdr_t* h : spare)
         bcf_hdr_destroy(h);
      bcf_hdr_destroy(master);
   }
   VcfHeader(const VcfHeader&) = delete;
   VcfHeader& operator=(const VcfHeader&) = delete;

   // A copy of the header for one parse; null when there is no memory for it.
   bcf_hdr_t* Borrow()
   {
      std::lock_guard<std::mutex> guard(lock);
      if (!spare.empty())
      {
         bcf_hdr_t* h = spare.back();
         spare.pop_back();
         return h;
      }
      return bcf_hdr_dup(master);
   }

   void Return(bcf_hdr_t* h)
   {
      std::lock_guard<std::mutex> guard(lock);
      spare.push_back(h);
   }
};

namespace
{

std::shared_ptr<VcfHeader> ShareHeader(bcf_hdr_t* header)
{
   return std::make_shared<VcfHeader>(header);
}

// A header copy borrowed for the lifetime of the object.
class BorrowedHeader
{
 public:
   explicit BorrowedHeader(VcfHeader& header) : owner(header), copy(header.Borrow()) {}
   ~BorrowedHeader()
   {
      if (copy != nullptr)
         owner.Return(copy);
   }
   BorrowedHeader(const BorrowedHeader&) = delete;
   BorrowedHeader& operator=(const BorrowedHeader&) = delete;
   bcf_hdr_t* get() const { return copy; }

 private:
   VcfHeader& owner;
   bcf_hdr_t* copy;
};

// The shortest decimal text that reads back as the same float: for a value written with at
// most six significant digits, that value as written (trailing zeros dropped), so that atof
// of the text is the atof of what the file held.
std::string FloatText(float value)
{
   char text[32];
   for (int digits = 1; digits <= 9; digits++)
   {
      std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
      if (std::strtof(text, nullptr) == value)
         break;
   }
   return text;
}

} // namespace

// The columns of a VCF line up to FORMAT: start and length of each, and how many there are
// (at most nine are looked at). rest is where column 10 (the first sample) starts, or the end.
struct VcfReader::Columns
{
   const char* start[9];
   size_t length[9];
   int count = 0;
   const char* rest = nullptr;

   std::string Text(int i) const { return std::string(start[i], length[i]); }
};

namespace
{

using Columns = VcfReader::Columns;

void SplitColumns(const char* line, size_t length, int wanted, Columns& c)
{
   const char* p = line;
   const char* end = line + length;
   c.count = 0;
   while (c.count < wanted)
   {
      const char* tab = static_cast<const char*>(std::memchr(p, '\t', end - p));
      const char* stop = tab != nullptr ? tab : end;
      c.start[c.count] = p;
      c.length[c.count] = stop - p;
      c.count++;
      if (tab == nullptr)
      {
         p = end;
         break;
      }
      p = tab + 1;
   }
   c.rest = p;
}

// POS: decimal digits only (htslib itself reads anything); false otherwise.
bool ParsePosition(const char* text, size_t length, long long& position)
{
   if (length == 0 || length > 18)
      return false;
   long long value = 0;
   for (size_t i = 0; i < length; i++)
   {
      if (text[i] < '0' || text[i] > '9')
         return false;
      value = value * 10 + (text[i] - '0');
   }
   position = value;
   return true;
}

// ALT alleles of an ALT column: commas + 1, none for ".".
int CountAlternates(const char* text, size_t length)
{
   if (length == 0 || (length == 1 && text[0] == '.'))
      return 0;
   return 1 + static_cast<int>(std::count(text, text + length, ','));
}

// ID and the alleles (REF, then the ALT alleles) of a VCF line as written: ALT cut at its
// commas into alternates alleles.
void TextFields(const char* id, size_t idLength, const char* ref, size_t refLength,
                const char* alt, size_t altLength, int alternates, std::string& idText,
                std::vector<std::string>& alleles)
{
   idText.assign(id, idLength);
   alleles.resize(alternates + 1);
   alleles[0].assign(ref, refLength);
   const char* p = alt;
   const char* altEnd = alt + altLength;
   for (int a = 1; a <= alternates; a++)
   {
      const char* comma = static_cast<const char*>(std::memchr(p, ',', altEnd - p));
      const char* stop = comma != nullptr ? comma : altEnd;
      alleles[a].assign(p, stop);
      p = stop + 1;
   }
}

// Whether the names of a line's markers are those of its fields as written, whichever parser
// decodes it: htslib reads an empty allele as "." (an empty ID names the markers as "." does).
bool NamedAsWritten(const std::vector<std::string>& alleles)
{
   for (const std::string& allele : alleles)
      if (allele.empty())
         return false;
   return true;
}

// ID and the alleles of a record htslib made, unpacked at least to BCF_UN_STR.
void RecordFields(const bcf1_t* rec, std::string& id, std::vector<std::string>& alleles)
{
   id = rec->d.id != nullptr ? rec->d.id : ".";
   alleles.resize(rec->n_allele);
   for (int a = 0; a < rec->n_allele; a++)
      alleles[a] = rec->d.allele[a];
}

// The name of the marker of ALT allele alt (from 1) of a record of alternates ALT alleles, by
// the rule of the streamed doors: ID, or CHROM:POS:REF:ALT when ID is "." or empty; for a
// record of several ALT alleles, ID:ALT.
void MarkerName(const std::string& chrom, long long position, const std::string& id,
                const std::vector<std::string>& alleles, int alt, int alternates,
                std::string& name)
{
   static const std::string none;
   StreamedMarkerName(chrom, position, id, none, alleles[0], alleles[alt], alternates > 1, name);
}

// The problem of a line that holds a NUL byte.
std::string NulByteProblem(const std::string& path, const std::string& chrom, long long position)
{
   return Format("VCF file %s, record %s:%lld holds a NUL byte: not text\n", path.c_str(),
                 chrom.c_str(), position);
}

// What htslib says when it cannot parse a record.
std::string ParseFailure(int errcode)
{
   std::string reasons;
   auto add = [&reasons](const char* reason)
   {
      if (!reasons.empty())
         reasons += ", ";
      reasons += reason;
   };
   if (errcode & BCF_ERR_CTG_UNDEF)
      add("undefined contig");
   if (errcode & BCF_ERR_TAG_UNDEF)
      add("undefined tag");
   if (errcode & BCF_ERR_NCOLS)
      add("wrong number of columns");
   if (errcode & BCF_ERR_LIMITS)
      add("a value beyond htslib's limits");
   if (errcode & BCF_ERR_CHAR)
      add("invalid character");
   if (errcode & BCF_ERR_CTG_INVALID)
      add("invalid contig");
   if (errcode & BCF_ERR_TAG_INVALID)
      add("invalid tag");
   if (reasons.empty())
      reasons = "malformed record";
   return reasons;
}

// A value htslib would read as a number: what strtod reads, wholly.
bool IsNumber(const std::string& text)
{
   if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
      return false;
   char* end = nullptr;
   std::strtod(text.c_str(), &end);
   return end == text.c_str() + text.size();
}

std::vector<std::string> Split(const std::string& text, char sep)
{
   return SplitAt(text, sep);
}

// The header lines added for fields a file uses without declaring them: the fields the
// reader reads get their usual definitions, so that their values are read as numbers.
std::string DefinitionOf(int type, const std::string& id, bool flag)
{
   static const std::map<std::string, const char*> format = {{"DS", "Number=A,Type=Float"},
                                                             {"GP", "Number=G,Type=Float"},
                                                             {"GT", "Number=1,Type=String"}};
   static const std::map<std::string, const char*> info = {{"AF", "Number=A,Type=Float"},
                                                           {"R2", "Number=1,Type=Float"},
                                                           {"DR2", "Number=A,Type=Float"},
                                                           {"RSQ", "Number=A,Type=Float"},
                                                           {"INFO", "Number=1,Type=Float"}};
   const char* kind = type == BCF_HL_FMT ? "FORMAT" : "INFO";
   const auto& known = type == BCF_HL_FMT ? format : info;
   auto it = known.find(id);
   const char* shape = it != known.end() ? it->second
                       : flag            ? "Number=0,Type=Flag"
                                         : "Number=1,Type=String";
   return Format("##%s=<ID=%s,%s,Description=\"Not defined in the file's header\">", kind,
                 id.c_str(), shape);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Records

struct VcfRecord::Data
{
   kstring_t line = {0, 0, nullptr}; // VCF: the text line
   kstring_t work = {0, 0, nullptr}; // VCF: the copy that vcf_parse cuts up
   bcf1_t* rec = bcf_init();
   std::shared_ptr<VcfHeader> header;
   bool binary = false; // rec holds a BCF record
   bool parsed = false; // VCF: already parsed by Read (a line that extended the header)
   int parseResult = 0; // the result of that parse
   std::string chrom = "?";
   long long position = -1;
   int markers = 0;
   std::string problem; // found by Read, reported by Decode

   // Buffers of htslib's getters and of the conversion, reused from record to record.
   float* values = nullptr;
   int valuesSize = 0;
   int32_t* genotypes = nullptr;
   int genotypesSize = 0;
   float* info = nullptr;
   int infoSize = 0;
   std::vector<float> dosage; // of one ALT, for every sample
   std::vector<unsigned char> ploidy; // of every sample, on X only: 1, 2, 0 unknown (DS alone)

   // What decoding reads, filled from htslib's record or from the text of the line.
   std::string id;
   std::vector<std::string> alleles;                          // REF, then the ALT alleles
   bool infoPresent[5] = {false, false, false, false, false}; // AF, R2, DR2, RSQ, INFO
   std::vector<float> infoValues[5];
   std::vector<float> fast; // DS read from the text, one value per ALT for every sample

   ~Data()
   {
      free(line.s);
      free(work.s);
      bcf_destroy(rec);
      free(values);
      free(genotypes);
      free(info);
   }
};

VcfRecord::VcfRecord() : data(new Data) {}
VcfRecord::~VcfRecord() = default;
VcfRecord::VcfRecord(VcfRecord&& other) noexcept = default;
VcfRecord& VcfRecord::operator=(VcfRecord&& other) noexcept = default;

const std::string& VcfRecord::Chrom() const
{
   return data->chrom;
}

long long VcfRecord::Position() const
{
   return data->position;
}

int VcfRecord::Markers() const
{
   return data->markers;
}

bool VcfReader::HasProblem(const VcfRecord& record)
{
   return !record.data->problem.empty();
}

// ---------------------------------------------------------------------------------------
// The open file

namespace
{

// An interval of POS (both ends included) on one contig, and the index's iterator over it.
struct Interval
{
   int contig = -1;
   long long from = 0, to = 0;
   hts_itr_t* itr = nullptr;
};

} // namespace

struct VcfReader::State
{
   htsFile* fp = nullptr;
   bool binary = false;
   std::shared_ptr<VcfHeader> header; // the header as it is now; records keep theirs
   tbx_t* tbx = nullptr;
   hts_idx_t* idx = nullptr;
   // The region: disjoint intervals of POS, in file order, each with its iterator (null for
   // one the index holds no record of); current is the one being read.
   std::vector<Interval> intervals;
   size_t current = 0;
   bool finished = false;
   std::string lastChrom; // the last record read whole, for the message of a damaged file
   long long lastPosition = -1;

   // The next record of the region through next(itr) (tbx_itr_next or bcf_itr_next), moving
   // on over the intervals that are empty or read to their end: what next returned; -1 at the
   // end of the last interval, or where the stream is damaged (its errcode is set then).
   template <class Next> int NextInRegion(Next next)
   {
      for (; current < intervals.size(); current++)
      {
         hts_itr_t* itr = intervals[current].itr;
         if (itr == nullptr)
            continue;
         int result = next(itr);
         BGZF* stream = CompressedStream(fp);
         if (result != -1 || (stream != nullptr && stream->errcode != 0))
            return result;
      }
      return -1;
   }

   ~State()
   {
      for (Interval& interval : intervals)
         if (interval.itr != nullptr)
            hts_itr_destroy(interval.itr);
      if (tbx != nullptr)
         tbx_destroy(tbx);
      if (idx != nullptr)
         hts_idx_destroy(idx);
      header.reset();
      if (fp != nullptr)
         hts_close(fp);
   }
};

VcfReader::VcfReader() : pending(new VcfRecord) {}
VcfReader::~VcfReader() = default;

namespace
{

// The sample names of the #CHROM line of a header, read without htslib's checks, for the
// message about a sample listed twice.
std::vector<std::string> RawSampleNames(const char* path)
{
   std::vector<std::string> names;
   std::string text;
   htsFile* fp = hts_open(path, "r");
   if (fp == nullptr)
      return names;
   if (hts_get_format(fp)->format == bcf)
   {
      BGZF* bgzf = CompressedStream(fp);
      char magic[5];
      uint32_t length = 0;
      if (bgzf != nullptr && bgzf_read(bgzf, magic, 5) == 5 && std::memcmp(magic, "BCF", 3) == 0 &&
          bgzf_read(bgzf, &length, 4) == 4 && length < (1u << 30))
      {
         text.resize(length);
         if (bgzf_read(bgzf, &text[0], length) != static_cast<ssize_t>(length))
            text.clear();
      }
   }
   else
   {
      kstring_t line = {0, 0, nullptr};
      while (hts_getline(fp, KS_SEP_LINE, &line) >= 0 && line.l > 0 && line.s[0] == '#')
         if (std::strncmp(line.s, "#CHROM", 6) == 0)
         {
            text = line.s;
            break;
         }
      free(line.s);
   }
   hts_close(fp);

   size_t at = text.find("#CHROM");
   if (at == std::string::npos)
      return names;
   std::string chromLine = text.substr(at, text.find_first_of("\n", at) - at);
   while (!chromLine.empty() && (chromLine.back() == '\r' || chromLine.back() == '\0'))
      chromLine.pop_back();
   std::vector<std::string> columns = Split(chromLine, '\t');
   for (size_t i = 9; i < columns.size(); i++)
      names.push_back(columns[i]);
   return names;
}

} // namespace

void VcfReader::Open(const char* filename, const char* region)
{
   SilenceHtslib();
   path = filename;
   regionText = region != nullptr ? region : "";
   hasRegion = !regionText.empty();
   samples.clear();
   noted.clear();
   pendingValid = false;
   if (hasRegion)
      ranges = ParseRegions(regionText, HTS_POS_MAX);

   OpenFile();
   const bcf_hdr_t* header = state->header->master;
   for (int i = 0; i < bcf_hdr_nsamples(header); i++)
   {
      // htslib gives an empty name (two tabs in a row) the rest of the #CHROM line as its
      // name, and every copy of such a header then has more columns.
      if (header->samples[i][0] == '\0' || std::strchr(header->samples[i], '\t') != nullptr)
         error("VCF file %s: sample %d of the header has no name\n", path.c_str(), i + 1);
      samples.push_back(header->samples[i]);
   }
   CheckHeader();
}

void VcfReader::SetThreads(int count)
{
   threads = count;
}

bool VcfReader::InRegion(long long position) const
{
   if (!hasRegion)
      return true;
   const State& s = *state;
   if (s.current >= s.intervals.size())
      return false;
   const Interval& interval = s.intervals[s.current];
   return position >= interval.from && position <= interval.to;
}

void VcfReader::OpenFile()
{
   state.reset(new State);
   State& s = *state;

   errno = 0;
   s.fp = hts_open(path.c_str(), "r");
   if (s.fp == nullptr)
      openError(path.c_str(), errno, "VCF file %s can not be opened\n", path.c_str());
   const htsFormat* format = hts_get_format(s.fp);
   if (format->format != vcf && format->format != bcf)
      error("File %s is not a VCF or BCF file\n", path.c_str());
   s.binary = format->format == bcf;

   // A bgzip file ends with an empty block; without it the file was cut short, perhaps at
   // a block boundary, where reading would end early without a sign.
   if (format->compression == bgzf && bgzf_check_EOF(s.fp->fp.bgzf) == 0)
      error("VCF file %s is truncated: the end-of-file block of bgzip is missing\n", path.c_str());

   runningThreads = 0;
   if (threads > 0 && format->compression == bgzf && hts_set_threads(s.fp, threads) == 0)
      runningThreads = threads + 1;

   bcf_hdr_t* header = bcf_hdr_read(s.fp);
   if (header == nullptr)
   {
      std::vector<std::string> names = RawSampleNames(path.c_str());
      std::map<std::string, int> seen;
      for (const std::string& name : names)
         if (seen[name]++ == 1)
            error("VCF file %s lists sample %s twice\n", path.c_str(), name.c_str());
      error("VCF file %s: the header can not be read\n", path.c_str());
   }
   s.header = ShareHeader(header);
   if (hasRegion)
      LoadIndex();
}

void VcfReader::LoadIndex()
{
   State& s = *state;
   const htsFormat* format = hts_get_format(s.fp);
   if (!s.binary && format->compression == gzip)
      error("%s is compressed with gzip, not bgzip, so it cannot be indexed; recompress it with "
            "bgzip\n",
            path.c_str());
   if (!s.binary && format->compression != bgzf)
      error("%s is not compressed, so it cannot be indexed; compress it with bgzip and index it "
            "with tabix\n",
            path.c_str());
   if (s.binary)
      s.idx = bcf_index_load3(path.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
   else
      s.tbx = tbx_index_load3(path.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
   if (s.idx == nullptr && s.tbx == nullptr)
      error("--region needs an index of %s (.tbi or .csi; make one with tabix or bcftools "
            "index)\n",
            path.c_str());

   // The contigs of each range, known to the header or to the index: the contig of its
   // name and those of the same chromosome (09 or chr9 for 9). The whole range first, for
   // names that hold a colon.
   const bcf_hdr_t* header = s.header->master;
   int count = 0;
   const char** names = s.binary ? bcf_index_seqnames(s.idx, const_cast<bcf_hdr_t*>(header), &count)
                                 : tbx_seqnames(s.tbx, &count);
   indexedContigs.assign(names, names + count);
   free(const_cast<char**>(names));
   names = bcf_hdr_seqnames(header, &count);
   std::vector<std::string> headerContigs(names, names + count);
   free(const_cast<char**>(names));
   // The ids of the indexed contigs that name stands for; known: the header or the index
   // knows such a contig (the header may know one the index holds no record of).
   auto contigIds = [&](const std::string& name, bool& known)
   {
      std::vector<int> ids;
      for (const std::string& contig : indexedContigs)
         if (SameChromosome(name, contig))
            ids.push_back(s.binary ? bcf_hdr_name2id(header, contig.c_str())
                                   : tbx_name2id(s.tbx, contig.c_str()));
      known = !ids.empty();
      for (size_t c = 0; c < headerContigs.size() && !known; c++)
         known = SameChromosome(name, headerContigs[c]);
      return ids;
   };
   std::vector<Interval> wanted;
   unknown.assign(ranges.size(), 0);
   for (size_t r = 0; r < ranges.size(); r++)
   {
      const Region& range = ranges[r];
      Interval interval;
      interval.from = range.from;
      interval.to = range.to;
      bool known = false;
      std::vector<int> ids;
      if (!range.braced && range.text.find(':') != std::string::npos &&
          (ids = contigIds(range.text, known), known))
      {
         interval.from = 1;
         interval.to = HTS_POS_MAX;
      }
      else if (!range.parsed)
         RefuseRegion(range.text.empty() ? regionText : range.text);
      else if ((ids = contigIds(range.chrom, known), !known) && unknownContigsAllowed)
         unknown[r] = 1;
      else if (!known)
      {
         note("--region %s: the file's chromosomes are %s", range.text.c_str(),
              ChromosomeList(indexedContigs).c_str());
         error("--region %s: the file %s has no contig %s\n", range.text.c_str(), path.c_str(),
               range.chrom.c_str());
      }
      for (int id : ids)
         if (id >= 0)
         {
            interval.contig = id;
            wanted.push_back(interval);
         }
   }

   // Overlapping or adjacent ranges of a contig become one interval, so that a record is
   // read once.
   std::sort(wanted.begin(), wanted.end(),
             [](const Interval& a, const Interval& b)
             { return a.contig != b.contig ? a.contig < b.contig : a.from < b.from; });
   std::vector<Interval> merged;
   for (const Interval& interval : wanted)
      if (!merged.empty() && merged.back().contig == interval.contig &&
          interval.from <= merged.back().to + 1)
         merged.back().to = std::max(merged.back().to, interval.to);
      else
         merged.push_back(interval);

   // The index finds the records that overlap FROM..TO; Read keeps those whose POS lies in it.
   for (Interval& interval : merged)
   {
      hts_pos_t begin = interval.from - 1, end = interval.to;
      interval.itr = s.binary ? bcf_itr_queryi(s.idx, interval.contig, begin, end)
                              : tbx_itr_queryi(s.tbx, interval.contig, begin, end);
   }

   // File order: the contigs by where their first records lie in the file (the order of
   // the index need not be the file's), the intervals of a contig by position.
   std::map<int, uint64_t> contigStart;
   for (const Interval& interval : merged)
   {
      uint64_t start = UINT64_MAX;
      if (interval.itr != nullptr && interval.itr->n_off > 0)
         start = interval.itr->off[0].u;
      auto it = contigStart.find(interval.contig);
      if (it == contigStart.end())
         contigStart[interval.contig] = start;
      else
         it->second = std::min(it->second, start);
   }
   std::stable_sort(merged.begin(), merged.end(),
                    [&](const Interval& a, const Interval& b)
                    {
                       uint64_t first = contigStart[a.contig], second = contigStart[b.contig];
                       if (first != second)
                          return first < second;
                       return a.contig != b.contig ? a.contig < b.contig : a.from < b.from;
                    });
   s.intervals = merged;
   s.current = 0;
}

void VcfReader::CheckHeader()
{
   const bcf_hdr_t* header = state->header->master;
   bool any = false;
   for (const char* tag : {"DS", "GP", "GT"})
   {
      int id = bcf_hdr_id2int(header, BCF_DT_ID, tag);
      if (!bcf_hdr_idinfo_exists(header, BCF_HL_FMT, id))
         continue;
      any = true;
      int type = bcf_hdr_id2type(header, BCF_HL_FMT, id);
      if (std::strcmp(tag, "GT") != 0 && type != BCF_HT_REAL)
         error("VCF file %s declares FORMAT %s as Type=%s; it must be Float\n", path.c_str(), tag,
               type == BCF_HT_INT    ? "Integer"
               : type == BCF_HT_FLAG ? "Flag"
                                     : "String");
   }
   if (!any)
      error("VCF file %s has no DS, GP or GT field in its header\n", path.c_str());
}

void VcfReader::Rewind()
{
   if (state == nullptr)
      return;
   OpenFile();
   pendingValid = false;
   const bcf_hdr_t* header = state->header->master;
   bool same = bcf_hdr_nsamples(header) == static_cast<int>(samples.size());
   for (size_t i = 0; same && i < samples.size(); i++)
      same = samples[i] == header->samples[i];
   if (!same)
      error("VCF file %s changed while it was read\n", path.c_str());
}

// The next non-empty line of a VCF file (of the region), a trailing carriage return
// dropped; false at the end, and with the record's problem set when the file is damaged.
bool VcfReader::NextLine(VcfRecord::Data& r)
{
   State& s = *state;
   for (;;)
   {
      BGZF* stream = CompressedStream(s.fp);
      int result = hasRegion ? s.NextInRegion([&](hts_itr_t* itr)
                                              { return tbx_itr_next(s.fp, s.tbx, itr, &r.line); })
                   : stream != nullptr ? ReadCompressedLine(s.fp, &r.line)
                                       : hts_getline(s.fp, KS_SEP_LINE, &r.line);
      if (result < -1 || (result == -1 && stream != nullptr && stream->errcode != 0))
      {
         r.problem = s.lastPosition < 0
                         ? Format("VCF file %s is truncated or damaged before its first record\n",
                                  path.c_str())
                         : Format("VCF file %s is truncated or damaged after record %s:%lld\n",
                                  path.c_str(), s.lastChrom.c_str(), s.lastPosition);
         return false;
      }
      if (result == -1)
         return false;
      if (r.line.l > 0 && r.line.s[r.line.l - 1] == '\r')
         r.line.s[--r.line.l] = '\0';
      if (r.line.l > 0)
         return true;
   }
}

bool VcfReader::Read(VcfRecord& record)
{
   VcfRecord::Data& r = *record.data;
   r.problem.clear();
   r.markers = 0;
   r.chrom = "?";
   r.position = -1;
   r.parsed = false;
   r.header.reset();
   if (state == nullptr || state->finished)
      return false;
   State& s = *state;

   if (s.binary)
   {
      r.binary = true;
      for (;;)
      {
         int result = !hasRegion ? bcf_read(s.fp, s.header->master, r.rec)
                                 : s.NextInRegion([&](hts_itr_t* itr)
                                                  { return bcf_itr_next(s.fp, itr, r.rec); });
         if (result == -1 && s.fp->fp.bgzf->errcode == 0)
         {
            s.finished = true;
            return false;
         }
         if (result < 0 || r.rec->errcode != 0)
         {
            r.problem =
                s.lastPosition < 0
                    ? Format("VCF file %s is truncated or damaged before its first record\n",
                             path.c_str())
                    : Format("VCF file %s is truncated or damaged after record %s:%lld\n",
                             path.c_str(), s.lastChrom.c_str(), s.lastPosition);
            s.finished = true;
            return true;
         }
         long long position = r.rec->pos + 1;
         if (!InRegion(position))
            continue;
         const bcf_hdr_t* header = s.header->master;
         int rid = r.rec->rid;
         if (rid < 0 || rid >= header->n[BCF_DT_CTG] || header->id[BCF_DT_CTG][rid].key == nullptr)
         {
            r.problem = Format("VCF file %s: a record after %s:%lld names no contig of the "
                               "header\n",
                               path.c_str(), s.lastChrom.c_str(), s.lastPosition);
            s.finished = true;
            return true;
         }
         r.header = s.header;
         r.chrom = bcf_hdr_id2name(header, rid);
         r.position = position;
         r.markers = r.rec->n_allele > 1 ? r.rec->n_allele - 1 : 0;
         s.lastChrom = r.chrom;
         s.lastPosition = r.position;
         return true;
      }
   }

   r.binary = false;
   Columns c;
   for (;;)
   {
      if (!NextLine(r))
      {
         s.finished = true;
         return !r.problem.empty();
      }
      SplitColumns(r.line.s, r.line.l, 9, c);
      r.chrom = c.Text(0);
      if (c.count < 8)
      {
         r.problem =
             Format("VCF file %s, record %s:%s has %d columns; a record has at least 8\n",
                    path.c_str(), r.chrom.c_str(), c.count > 1 ? c.Text(1).c_str() : "?", c.count);
         s.finished = true;
         return true;
      }
      long long position;
      if (!ParsePosition(c.start[1], c.length[1], position))
      {
         r.problem = Format("VCF file %s, record %s:%s: the position is not a number\n",
                            path.c_str(), r.chrom.c_str(), c.Text(1).c_str());
         s.finished = true;
         return true;
      }
      if (!InRegion(position))
         continue;
      r.position = position;
      // htslib reads the fields as C strings: a NUL byte would cut one short unseen.
      if (std::memchr(r.line.s, '\0', r.line.l) != nullptr)
      {
         r.problem = NulByteProblem(path, r.chrom, position);
         s.finished = true;
         return true;
      }
      break;
   }
   r.markers = CountAlternates(c.start[4], c.length[4]);
   s.lastChrom = r.chrom;
   s.lastPosition = r.position;
   DefineFields(r, c);
   return true;
}

void VcfReader::DefineFields(VcfRecord::Data& r, const Columns& c, bool quiet)
{
   // vcf_parse adds to the header any contig, FILTER, INFO or FORMAT field the header does
   // not define: that must not happen while other threads decode with the same header. Such
   // a line is parsed here, on a copy of the header that then serves the records after it.
   State& s = *state;
   const bcf_hdr_t* header = s.header->master;
   bool undefined = bcf_hdr_name2id(header, r.chrom.c_str()) < 0;
   auto check = [&](int type, const char* text, size_t length, char separator, bool toEquals)
   {
      const char* p = text;
      const char* end = text + length;
      if (length == 1 && text[0] == '.')
         return;
      std::string key;
      while (p <= end && !undefined)
      {
         const char* stop = static_cast<const char*>(std::memchr(p, separator, end - p));
         if (stop == nullptr)
            stop = end;
         const char* keyEnd = stop;
         if (toEquals)
         {
            const char* equals = static_cast<const char*>(std::memchr(p, '=', stop - p));
            if (equals != nullptr)
               keyEnd = equals;
         }
         key.assign(p, keyEnd);
         int id = bcf_hdr_id2int(header, BCF_DT_ID, key.c_str());
         if (key.empty() || !bcf_hdr_idinfo_exists(header, type, id))
            undefined = true;
         p = stop + 1;
      }
   };
   if (c.count > 6)
      check(BCF_HL_FLT, c.start[6], c.length[6], ';', false);
   if (c.count > 7)
      check(BCF_HL_INFO, c.start[7], c.length[7], ';', true);
   if (c.count > 8)
      check(BCF_HL_FMT, c.start[8], c.length[8], ':', false);
   if (undefined)
      ExtendHeader(r, quiet);
   r.header = s.header;
}

void VcfReader::ExtendHeader(VcfRecord::Data& r, bool quiet)
{
   State& s = *state;
   bcf_hdr_t* copy = bcf_hdr_dup(s.header->master);
   if (copy == nullptr)
      error("Not enough memory to read VCF file %s\n", path.c_str());

   // The fields the reader reads get their usual definitions; the rest are left to
   // vcf_parse, which declares them as text.
   Columns c;
   SplitColumns(r.line.s, r.line.l, 9, c);
   struct Key
   {
      int type;
      std::string id;
      bool flag; // an INFO item without a value
   };
   std::vector<Key> keys;
   if (c.count > 7 && !(c.length[7] == 1 && c.start[7][0] == '.'))
      for (const std::string& item : Split(c.Text(7), ';'))
         keys.push_back(
             {BCF_HL_INFO, item.substr(0, item.find('=')), item.find('=') == std::string::npos});
   if (c.count > 8)
      for (const std::string& key : Split(c.Text(8), ':'))
         keys.push_back({BCF_HL_FMT, key, false});
   for (const Key& key : keys)
   {
      if (key.id.empty())
         continue;
      int id = bcf_hdr_id2int(copy, BCF_DT_ID, key.id.c_str());
      if (bcf_hdr_idinfo_exists(copy, key.type, id))
         continue;
      // A name that cannot be declared is left to vcf_parse, which reports the record. The
      // header's tables must be brought up to date before the next lookup.
      std::string definition = DefinitionOf(key.type, key.id, key.flag);
      if (bcf_hdr_append(copy, definition.c_str()) != 0)
         continue;
      if (bcf_hdr_sync(copy) != 0)
         error("Not enough memory to read VCF file %s\n", path.c_str());
      std::string what = (key.type == BCF_HL_FMT ? "FORMAT " : "INFO ") + key.id;
      if (!quiet && noted.insert(what).second)
         note("VCF file %s: the header does not define %s", path.c_str(), what.c_str());
   }
   if (!quiet && bcf_hdr_name2id(copy, r.chrom.c_str()) < 0 &&
       noted.insert("contig " + r.chrom).second)
      note("VCF file %s: the header does not define contig %s", path.c_str(), r.chrom.c_str());

   // The rest (contigs, FILTER values) is added by vcf_parse, here in the reading thread.
   r.work.l = 0;
   kputsn(r.line.s, r.line.l, &r.work);
   r.parseResult = vcf_parse(&r.work, copy, r.rec);
   r.parsed = true;
   s.header = ShareHeader(copy);
}

long long VcfReader::CountMarkers()
{
   return CountMarkers([](const VcfCountedRecord& record) { return record.Markers(); });
}

long long VcfReader::CountMarkers(const std::function<int(const VcfCountedRecord&)>& markersOf)
{
   Rewind();
   State& s = *state;
   long long count = 0;
   withoutAlternative = 0;
   VcfRecord record;
   VcfRecord::Data& r = *record.data;
   VcfCountedRecord counted(*this, record);
   if (s.binary)
   {
      // The records as Read takes them: their samples' values are not unpacked.
      while (Read(record))
      {
         if (!r.problem.empty())
            error("%s", r.problem.c_str());
         if (r.markers == 0)
         {
            withoutAlternative++;
            continue;
         }
         counted.named = false;
         count += markersOf(counted);
      }
   }
   else
   {
      // The columns up to FORMAT: the samples' values are not parsed. The header grows as
      // Read makes it grow, so that a record decoded for its names is read as Read reads it.
      Columns c;
      while (NextLine(r))
      {
         SplitColumns(r.line.s, r.line.l, 9, c);
         long long position;
         if (c.count < 8)
            error("VCF file %s, record %s:%s has %d columns; a record has at least 8\n",
                  path.c_str(), c.Text(0).c_str(), c.count > 1 ? c.Text(1).c_str() : "?", c.count);
         if (!ParsePosition(c.start[1], c.length[1], position))
            error("VCF file %s, record %s:%s: the position is not a number\n", path.c_str(),
                  c.Text(0).c_str(), c.Text(1).c_str());
         if (!InRegion(position))
            continue;
         r.chrom.assign(c.start[0], c.length[0]);
         r.position = position;
         r.markers = CountAlternates(c.start[4], c.length[4]);
         s.lastChrom = r.chrom;
         s.lastPosition = position;
         r.parsed = false;
         DefineFields(r, c, true);
         if (r.markers == 0)
         {
            withoutAlternative++;
            continue;
         }
         for (int i = 0; i < 3; i++)
         {
            counted.text[i] = c.start[2 + i];
            counted.length[i] = c.length[2 + i];
         }
         counted.named = false;
         count += markersOf(counted);
      }
      if (!r.problem.empty())
         error("%s", r.problem.c_str());
   }
   Rewind();
   return count;
}

const std::string& VcfCountedRecord::Chrom() const
{
   return record.Chrom();
}

long long VcfCountedRecord::Position() const
{
   return record.Position();
}

int VcfCountedRecord::Markers() const
{
   return record.Markers();
}

const std::string& VcfCountedRecord::Name(int k) const
{
   if (!named)
      reader.NameMarkers(*this);
   return names[k];
}

bool VcfReader::NameRecord(VcfRecord& record, std::vector<std::string>& names) const
{
   // As NameMarkers names a counted record; a line whose names depend on the parser that
   // decodes it cannot be named here.
   VcfRecord::Data& r = *record.data;
   const int alternates = r.markers;
   if (!r.problem.empty())
      return false;
   if (r.binary)
   {
      if (bcf_unpack(r.rec, BCF_UN_STR) < 0)
         return false;
      RecordFields(r.rec, r.id, r.alleles);
   }
   else
   {
      Columns c;
      SplitColumns(r.line.s, r.line.l, 5, c);
      if (c.count < 5)
         return false;
      TextFields(c.start[2], c.length[2], c.start[3], c.length[3], c.start[4], c.length[4],
                 alternates, r.id, r.alleles);
      if (!NamedAsWritten(r.alleles))
         return false;
   }
   names.resize(alternates);
   for (int k = 0; k < alternates; k++)
      MarkerName(r.chrom, r.position, r.id, r.alleles, k + 1, alternates, names[k]);
   return true;
}

void VcfReader::NameMarkers(const VcfCountedRecord& counted)
{
   // The fields that Decode reads the names from: those of the binary record, unpacked up to
   // the alleles; those of the line as written, where htslib reads them alike.
   VcfRecord& record = counted.record;
   VcfRecord::Data& r = *record.data;
   const int alternates = r.markers;
   bool known;
   if (r.binary)
   {
      known = bcf_unpack(r.rec, BCF_UN_STR) >= 0;
      if (known)
         RecordFields(r.rec, r.id, r.alleles);
   }
   else
   {
      TextFields(counted.text[0], counted.length[0], counted.text[1], counted.length[1],
                 counted.text[2], counted.length[2], alternates, r.id, r.alleles);
      known = NamedAsWritten(r.alleles);
   }
   counted.names.resize(alternates);
   if (known)
      for (int k = 0; k < alternates; k++)
         MarkerName(r.chrom, r.position, r.id, r.alleles, k + 1, alternates, counted.names[k]);
   else
   {
      // The names depend on which parser Decode uses: the record is decoded, as Read hands
      // it over (the counting pass has defined what the line uses).
      if (!r.binary && std::memchr(r.line.s, '\0', r.line.l) != nullptr)
         r.problem = NulByteProblem(path, r.chrom, r.position);
      std::vector<VcfMarker> decoded(alternates);
      DecodeOrDie(record, std::vector<int>(), decoded.data());
      for (int k = 0; k < alternates; k++)
         counted.names[k] = decoded[k].fields.name;
   }
   counted.named = true;
}

// ---------------------------------------------------------------------------------------
// Decoding

namespace
{

// The problem of a VCF line that vcf_parse refused: a value of a numeric FORMAT or INFO
// field that is not a number, named with its sample; otherwise what htslib says.
std::string DiagnoseParse(const std::string& path, const VcfRecord::Data& r,
                          const std::vector<std::string>& sampleNames, int errcode)
{
   const bcf_hdr_t* header = r.header->master;
   std::vector<std::string> columns = Split(std::string(r.line.s, r.line.l), '\t');
   auto numeric = [header](int type, const std::string& key)
   {
      int id = bcf_hdr_id2int(header, BCF_DT_ID, key.c_str());
      if (!bcf_hdr_idinfo_exists(header, type, id))
         return false;
      int t = bcf_hdr_id2type(header, type, id);
      return t == BCF_HT_REAL || t == BCF_HT_INT;
   };
   auto bad = [](const std::string& values, std::string& value)
   {
      for (const std::string& v : Split(values, ','))
         if (v != "." && !IsNumber(v))
         {
            value = v;
            return true;
         }
      return false;
   };
   auto genotype = [](const std::string& text)
   {
      if (text.empty() || text == ".")
         return true;
      for (char c : text)
         if (!((c >= '0' && c <= '9') || c == '.' || c == '/' || c == '|'))
            return false;
      return true;
   };
   const char* where = "VCF file %s, record %s:%lld: ";
   std::string value;
   if (columns.size() > 9)
   {
      std::vector<std::string> keys = Split(columns[8], ':');
      for (size_t s = 9; s < columns.size() && s - 9 < sampleNames.size(); s++)
      {
         std::vector<std::string> parts = Split(columns[s], ':');
         for (size_t k = 0; k < parts.size() && k < keys.size(); k++)
            if ((errcode & BCF_ERR_CHAR) && numeric(BCF_HL_FMT, keys[k]) && bad(parts[k], value))
               return Format(where, path.c_str(), r.chrom.c_str(), r.position) +
                      Format("the %s value of sample %s is not a number: %s\n", keys[k].c_str(),
                             sampleNames[s - 9].c_str(), value.c_str());
            else if (keys[k] == "GT" && !genotype(parts[k]))
               return Format(where, path.c_str(), r.chrom.c_str(), r.position) +
                      Format("the GT value of sample %s can not be read: %s\n",
                             sampleNames[s - 9].c_str(), parts[k].c_str());
      }
   }
   if ((errcode & BCF_ERR_CHAR) && columns.size() > 7)
      for (const std::string& item : Split(columns[7], ';'))
      {
         size_t equals = item.find('=');
         if (equals != std::string::npos && numeric(BCF_HL_INFO, item.substr(0, equals)) &&
             bad(item.substr(equals + 1), value))
            return Format(where, path.c_str(), r.chrom.c_str(), r.position) +
                   Format("the INFO %s value is not a number: %s\n", item.substr(0, equals).c_str(),
                          value.c_str());
      }
   return Format(where, path.c_str(), r.chrom.c_str(), r.position) +
          Format("htslib can not read it (%s)\n", ParseFailure(errcode).c_str());
}

// The first value of INFO AF, R2, DR2, RSQ or INFO that is neither a number nor ".", as
// "TAG value is not a number: VALUE"; empty when there is none.
std::string BadInfoNumber(const char* text, size_t length)
{
   static const char* const tags[] = {"AF", "R2", "DR2", "RSQ", "INFO"};
   const char* end = text + length;
   for (const char* p = text; p < end;)
   {
      const char* stop = static_cast<const char*>(std::memchr(p, ';', end - p));
      if (stop == nullptr)
         stop = end;
      const char* equals = static_cast<const char*>(std::memchr(p, '=', stop - p));
      if (equals != nullptr)
      {
         std::string key(p, equals);
         for (const char* tag : tags)
            if (key == tag)
               for (const std::string& v : Split(std::string(equals + 1, stop), ','))
                  if (v != "." && !IsNumber(v))
                     return key + " value is not a number: " + v;
      }
      p = stop + 1;
   }
   return std::string();
}

} // namespace

namespace
{

// The INFO fields of numbers the reader reads, in the order of the quality fallback after AF.
const int infoTagCount = 5;
const char* const infoTags[infoTagCount] = {"AF", "R2", "DR2", "RSQ", "INFO"};

const double powersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal from p to end: digits, optionally a point and digits, at least one digit,
// at most 15 significant digits and 22 decimals. The value is the quotient of two exact
// doubles, so the correctly rounded double, as atof and htslib read the text; false for any
// other text.
bool PlainDecimal(const char* p, const char* end, double& value)
{
   uint64_t n = 0;
   int digits = 0, decimals = 0;
   bool point = false, any = false;
   for (; p < end; p++)
   {
      unsigned d = static_cast<unsigned char>(*p) - '0';
      if (d < 10)
      {
         any = true;
         decimals += point;
         if (n == 0 && d == 0)
            continue;
         if (++digits > 15)
            return false;
         n = n * 10 + d;
      }
      else if (*p == '.' && !point)
         point = true;
      else
         return false;
   }
   if (!any || decimals > 22)
      return false;
   value = static_cast<double>(n) / powersOfTen[decimals];
   return true;
}

// The comma-separated numbers from p to end as floats ("." missing) into values; false when
// one is not a plain decimal.
bool PlainNumbers(const char* p, const char* end, std::vector<float>& values)
{
   values.clear();
   for (;;)
   {
      const char* comma = static_cast<const char*>(std::memchr(p, ',', end - p));
      const char* stop = comma != nullptr ? comma : end;
      double value;
      if (stop - p == 1 && *p == '.')
      {
         float missing;
         bcf_float_set_missing(missing);
         values.push_back(missing);
      }
      else if (PlainDecimal(p, stop, value))
         values.push_back(static_cast<float>(value));
      else
         return false;
      if (comma == nullptr)
         return true;
      p = comma + 1;
   }
}

// The floats of the texts "0.000" to "2.000", the layout of most imputed dosages.
struct Thousandths
{
   float value[10000];
   Thousandths()
   {
      for (int k = 0; k < 10000; k++)
         value[k] = static_cast<float>(k / 1000.0);
   }
};
const Thousandths thousandths;

inline bool EndsValue(const char* p, const char* end)
{
   return p == end || *p == '\t' || *p == ':' || *p == ',';
}

// Reads the plain decimal at p, which ends at the first of ",:\t" or at end, into value;
// returns the position after it, or null when the text is not a plain decimal.
inline const char* ReadPlainDecimal(const char* p, const char* end, float& value)
{
   if (end - p >= 5)
   {
      const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
      unsigned d0 = u[0] - '0', d2 = u[2] - '0', d3 = u[3] - '0', d4 = u[4] - '0';
      if ((d0 < 10) & (d2 < 10) & (d3 < 10) & (d4 < 10) & (u[1] == '.') && EndsValue(p + 5, end))
      {
         value = thousandths.value[d0 * 1000 + d2 * 100 + d3 * 10 + d4];
         return p + 5;
      }
   }
   const char* stop = p;
   while (!EndsValue(stop, end))
      stop++;
   double v;
   if (!PlainDecimal(p, stop, v))
      return nullptr;
   value = static_cast<float>(v);
   return stop;
}

// Reads the DS values of the sample columns from p to end, one value per ALT allele of every
// sample into out, for a FORMAT of DS alone or with GT (dsAt and gtAt their places, gtAt -1
// without GT): every DS value a plain decimal or ".", every GT value one that htslib reads
// (alleles, ".", "/" and "|"), exactly samples columns, none empty. Returns false for
// anything else, which then goes to htslib.
bool ReadDosageColumns(const char* p, const char* end, int samples, int alternates, int dsAt,
                       int gtAt, float* out)
{
   float missing;
   bcf_float_set_missing(missing);
   for (int s = 0; s < samples; s++, out += alternates)
   {
      if (p > end)
         return false;
      bool haveDS = false;
      for (int k = 0;; k++)
      {
         if (k == dsAt)
         {
            if (p < end && *p == '.' && EndsValue(p + 1, end) && (p + 1 == end || p[1] != ','))
            {
               std::fill(out, out + alternates, missing);
               p++;
            }
            else
               for (int a = 0; a < alternates; a++)
               {
                  if (a > 0)
                  {
                     if (p == end || *p != ',')
                        return false;
                     p++;
                  }
                  if (p < end && *p == '.' && EndsValue(p + 1, end))
                  {
                     out[a] = missing;
                     p++;
                  }
                  else if ((p = ReadPlainDecimal(p, end, out[a])) == nullptr)
                     return false;
               }
            haveDS = true;
         }
         else if (k == gtAt)
         {
            const char* start = p;
            while (p < end && ((*p >= '0' && *p <= '9') || *p == '.' || *p == '/' || *p == '|'))
               p++;
            if (p == start)
               return false;
         }
         else
            return false;
         if (p == end || *p == '\t')
            break;
         if (*p != ':')
            return false;
         p++;
      }
      if (!haveDS)
         std::fill(out, out + alternates, missing); // trailing fields left out
      p++; // past the tab, or past the end after the last column
   }
   return p == end + 1;
}

// The value of one ALT allele among the values of an INFO field: the field's only value, or
// the ALT's one; false when absent or missing.
bool InfoValue(const std::vector<float>& values, bool present, int alt, float& value)
{
   if (!present || values.empty())
      return false;
   size_t index = values.size() == 1 ? 0 : static_cast<size_t>(alt - 1);
   if (index >= values.size() || bcf_float_is_missing(values[index]) ||
       bcf_float_is_vector_end(values[index]))
      return false;
   value = values[index];
   return true;
}

} // namespace

bool VcfReader::Decode(VcfRecord& record, const std::vector<int>& selected, VcfMarker* markers,
                       std::string& problem) const
{
   VcfRecord::Data& r = *record.data;
   if (!r.problem.empty())
   {
      problem = r.problem;
      return false;
   }
   if (r.markers == 0)
      return true;

   const int sampleCount = static_cast<int>(samples.size());
   auto fail = [&](const std::string& what)
   {
      problem =
          Format("VCF file %s, record %s:%lld", path.c_str(), r.chrom.c_str(), r.position) + what;
      return false;
   };

   // What the conversion reads, from the text of a VCF line (the common layouts: FORMAT DS
   // alone or with GT, plain decimals) or from the record htslib made.
   enum Source
   {
      fromDS,
      fromGP,
      fromGT
   } source = fromDS;
   int perSample = 0;
   const float* values = nullptr;
   const int32_t* genotypes = nullptr;
   const int alternates = r.markers;
   const int alleles = alternates + 1;
   // On X the ploidy of every call matters (a male's haploid call); htslib reads it.
   const bool onX = IsChromosomeX(r.chrom);

   std::optional<BorrowedHeader> borrowed;
   const bcf_hdr_t* header = r.header->master;
   bool fast = false;
   if (!r.binary)
   {
      const char* line = r.line.s;
      const char* end = line + r.line.l;
      Columns c;
      SplitColumns(line, r.line.l, 9, c);

      // The FORMAT keys: where DS, GP and GT are, and whether the line can be read here.
      int dsAt = -1, gpAt = -1, gtAt = -1;
      if (c.count == 9)
      {
         int k = 0;
         bool others = false;
         for (const char* p = c.start[8]; p <= c.start[8] + c.length[8]; k++)
         {
            const char* colon =
                static_cast<const char*>(std::memchr(p, ':', c.start[8] + c.length[8] - p));
            const char* stop = colon != nullptr ? colon : c.start[8] + c.length[8];
            std::string key(p, stop);
            int* at = key == "DS" ? &dsAt : key == "GP" ? &gpAt : key == "GT" ? &gtAt : nullptr;
            if (at == nullptr || *at >= 0)
               others = true; // another field, or a field named twice
            else
               *at = k;
            p = stop + 1;
         }
         fast = dsAt >= 0 && !others && !r.parsed && !onX;
      }

      // The sample columns: their number (htslib ignores columns beyond the samples), no
      // empty column and no empty DS or GP value (htslib reads an empty number as 0); on the
      // way the DS values when the line is read here.
      if (fast && sampleCount > 0)
      {
         r.fast.resize(static_cast<size_t>(sampleCount) * alternates);
         fast = c.count == 9 &&
                ReadDosageColumns(c.rest, end, sampleCount, alternates, dsAt, gtAt, r.fast.data());
      }
      if (!fast && sampleCount > 0)
      {
         if (c.count < 9)
            return fail(
                Format(" has 0 sample columns; the header names %d samples\n", sampleCount));
         const char* p = c.rest;
         for (int s = 0; s < sampleCount; s++)
         {
            if (p > end)
               return fail(
                   Format(" has %d sample columns; the header names %d samples\n", s, sampleCount));
            const char* tab = static_cast<const char*>(std::memchr(p, '\t', end - p));
            const char* stop = tab != nullptr ? tab : end;
            if (stop == p)
               return fail(Format(": the column of sample %s is empty\n", samples[s].c_str()));
            int k = 0;
            for (const char* q = p; q <= stop; k++)
            {
               const char* colon = static_cast<const char*>(std::memchr(q, ':', stop - q));
               const char* subEnd = colon != nullptr ? colon : stop;
               if ((k == dsAt || k == gpAt) && subEnd == q)
                  return fail(Format(": the %s value of sample %s is empty\n",
                                     k == dsAt ? "DS" : "GP", samples[s].c_str()));
               q = subEnd + 1;
            }
            p = stop + 1;
         }
         if (p <= end)
            return fail(Format(" has %ld sample columns; the header names %d samples\n",
                               sampleCount + 1 + static_cast<long>(std::count(p, end, '\t')),
                               sampleCount));
      }

      // htslib reads the numbers of INFO loosely ("0.5x" as 0.5, "x" as missing); those the
      // report shows must be numbers.
      std::string bad = BadInfoNumber(c.start[7], c.length[7]);
      if (!bad.empty())
         return fail(": the INFO " + bad + "\n");

      if (fast)
      {
         // INFO: the fields of numbers the reader reads, as floats; any other text of theirs
         // goes to htslib.
         for (int t = 0; t < infoTagCount; t++)
            r.infoPresent[t] = false;
         const char* info = c.start[7];
         const char* infoEnd = info + c.length[7];
         for (const char* p = info; fast && p < infoEnd && !(c.length[7] == 1 && *p == '.');)
         {
            const char* semicolon = static_cast<const char*>(std::memchr(p, ';', infoEnd - p));
            const char* stop = semicolon != nullptr ? semicolon : infoEnd;
            const char* equals = static_cast<const char*>(std::memchr(p, '=', stop - p));
            if (equals != nullptr)
               for (int t = 0; t < infoTagCount; t++)
                  if (static_cast<size_t>(equals - p) == std::strlen(infoTags[t]) &&
                      std::memcmp(p, infoTags[t], equals - p) == 0)
                  {
                     int id = bcf_hdr_id2int(header, BCF_DT_ID, infoTags[t]);
                     if (r.infoPresent[t] || !PlainNumbers(equals + 1, stop, r.infoValues[t]))
                        fast = false;
                     else
                        r.infoPresent[t] = bcf_hdr_idinfo_exists(header, BCF_HL_INFO, id) &&
                                           bcf_hdr_id2type(header, BCF_HL_INFO, id) == BCF_HT_REAL;
                  }
            p = stop + 1;
         }
      }

      if (fast)
      {
         TextFields(c.start[2], c.length[2], c.start[3], c.length[3], c.start[4], c.length[4],
                    alternates, r.id, r.alleles);
         values = r.fast.data();
         perSample = alternates;
      }
      else
      {
         int result = r.parseResult;
         if (!r.parsed)
         {
            borrowed.emplace(*r.header);
            if (borrowed->get() == nullptr)
               return fail(": not enough memory to read it\n");
            header = borrowed->get();
            r.work.l = 0;
            kputsn(r.line.s, r.line.l, &r.work);
            result = vcf_parse(&r.work, borrowed->get(), r.rec);
         }
         if (result != 0)
         {
            problem = DiagnoseParse(path, r, samples, r.rec->errcode);
            return false;
         }
      }
   }

   if (!fast)
   {
      bcf1_t* rec = r.rec;
      if (bcf_unpack(rec, BCF_UN_ALL) < 0 || rec->n_allele != alleles)
         return fail(": htslib can not read it (malformed record)\n");
      // htslib's getters end the process on a value type they do not know.
      auto known = [](int type)
      {
         return type == BCF_BT_NULL || type == BCF_BT_INT8 || type == BCF_BT_INT16 ||
                type == BCF_BT_INT32 || type == BCF_BT_FLOAT || type == BCF_BT_CHAR;
      };
      for (int i = 0; i < rec->n_info; i++)
         if (!known(rec->d.info[i].type))
            return fail(": htslib can not read it (malformed record)\n");
      for (int i = 0; i < rec->n_fmt; i++)
         if (!known(rec->d.fmt[i].type))
            return fail(": htslib can not read it (malformed record)\n");
      if (static_cast<int>(rec->n_sample) != sampleCount)
         return fail(Format(" has %d samples; the header names %d\n",
                            static_cast<int>(rec->n_sample), sampleCount));
      RecordFields(rec, r.id, r.alleles);
      // The getters end the process on values stored as anything but numbers: such a field
      // is a malformed record (an INFO item without a value counts as absent).
      auto numbers = [](int type)
      {
         return type == BCF_BT_INT8 || type == BCF_BT_INT16 || type == BCF_BT_INT32 ||
                type == BCF_BT_FLOAT;
      };
      for (int t = 0; t < infoTagCount; t++)
      {
         bcf_info_t* item = bcf_get_info(header, rec, infoTags[t]);
         int n = -3;
         if (item != nullptr && item->len > 0)
         {
            if (!numbers(item->type))
               return fail(": htslib can not read it (malformed record)\n");
            n = bcf_get_info_float(header, rec, infoTags[t], &r.info, &r.infoSize);
         }
         r.infoPresent[t] = n > 0;
         r.infoValues[t].assign(r.info, r.info + (n > 0 ? n : 0));
      }
      // A FORMAT field that no sample fills is stored without values: absent.
      int have[3];
      const char* const tags[3] = {"DS", "GP", "GT"};
      for (int t = 0; t < 3; t++)
      {
         bcf_fmt_t* field = bcf_get_fmt(header, rec, tags[t]);
         have[t] = field != nullptr && field->p != nullptr && field->n > 0;
         if (have[t] && !numbers(field->type))
            return fail(": htslib can not read it (malformed record)\n");
      }

      // The dosage field of this record: DS, else GP, else GT.
      int n = -1;
      if (have[0] && (n = bcf_get_format_float(header, rec, "DS", &r.values, &r.valuesSize)) >= 0)
         source = fromDS;
      else if (have[1] &&
               (n = bcf_get_format_float(header, rec, "GP", &r.values, &r.valuesSize)) >= 0)
         source = fromGP;
      else if (have[2] && (n = bcf_get_genotypes(header, rec, &r.genotypes, &r.genotypesSize)) >= 0)
         source = fromGT;
      else
         return fail(": no DS, GP or GT value\n");
      perSample = sampleCount > 0 ? n / sampleCount : 0;
      values = r.values;
      genotypes = r.genotypes;

      // The ploidy of every call on X: from GT where the record has it (beside DS or GP too),
      // else from the number of GP values; unknown for DS alone.
      if (onX)
      {
         r.ploidy.assign(sampleCount, 0);
         int calls = source == fromGT ? n : -1;
         if (source != fromGT && have[2])
            calls = bcf_get_genotypes(header, rec, &r.genotypes, &r.genotypesSize);
         if (calls > 0 && sampleCount > 0)
         {
            const int width = calls / sampleCount;
            for (int s = 0; s < sampleCount; s++)
            {
               const int32_t* g = r.genotypes + static_cast<size_t>(s) * width;
               int k = 0;
               while (k < width && g[k] != bcf_int32_vector_end)
                  k++;
               r.ploidy[s] = static_cast<unsigned char>(k == 1 ? 1 : k >= 2 ? 2 : 0);
            }
         }
         else if (source == fromGP)
            for (int s = 0; s < sampleCount; s++)
            {
               const float* p = values + static_cast<size_t>(s) * perSample;
               int count = 0;
               while (count < perSample && !bcf_float_is_vector_end(p[count]))
                  count++;
               r.ploidy[s] = static_cast<unsigned char>(
                  count == alleles && count != alleles * (alleles + 1) / 2 ? 1 : 2);
            }
         genotypes = r.genotypes;
      }
   }

   r.dosage.resize(sampleCount);
   float* dosage = r.dosage.data();
   for (int alt = 1; alt <= alternates; alt++)
   {
      // The dosage of every sample for this ALT allele.
      for (int s = 0; s < sampleCount; s++)
      {
         float d = missingDosage;
         if (source == fromDS)
         {
            if (alt <= perSample)
            {
               float v = values[static_cast<size_t>(s) * perSample + alt - 1];
               if (!bcf_float_is_missing(v) && !bcf_float_is_vector_end(v))
                  d = v;
            }
         }
         else if (source == fromGP)
         {
            const float* p = values + static_cast<size_t>(s) * perSample;
            int count = 0;
            while (count < perSample && !bcf_float_is_vector_end(p[count]))
               count++;
            bool missing = count == 0;
            for (int k = 0; k < count; k++)
               missing = missing || bcf_float_is_missing(p[k]);
            if (!missing)
            {
               if (count == alleles * (alleles + 1) / 2)
               {
                  // Diploid genotype (j, k), j <= k, is index k (k + 1) / 2 + j.
                  double sum = 2.0 * p[alt * (alt + 1) / 2 + alt];
                  for (int j = 0; j < alt; j++)
                     sum += p[alt * (alt + 1) / 2 + j];
                  for (int k = alt + 1; k < alleles; k++)
                     sum += p[k * (k + 1) / 2 + alt];
                  d = static_cast<float>(sum);
               }
               else if (count == alleles)
                  d = p[alt];
               else
                  return fail(Format(": sample %s has %d GP values; %d alleles need %d (diploid) "
                                     "or %d (haploid)\n",
                                     samples[s].c_str(), count, alleles,
                                     alleles * (alleles + 1) / 2, alleles));
            }
         }
         else
         {
            const int32_t* g = genotypes + static_cast<size_t>(s) * perSample;
            int copies = 0, ploidy = 0;
            bool missing = false;
            for (int k = 0; k < perSample && g[k] != bcf_int32_vector_end; k++)
            {
               ploidy++;
               if (bcf_gt_is_missing(g[k]))
               {
                  missing = true;
                  continue;
               }
               int allele = bcf_gt_allele(g[k]);
               if (allele < 0 || allele >= alleles)
                  return fail(Format(": sample %s has GT allele %d; the record has %d alleles\n",
                                     samples[s].c_str(), allele, alleles));
               copies += allele == alt;
            }
            if (!missing && ploidy > 0)
               d = static_cast<float>(copies);
         }
         dosage[s] = d;
      }

      VcfMarker& marker = markers[alt - 1];
      MarkerFields& f = marker.fields;
      SetStreamedFields(r.chrom, r.position, r.id, std::string(), r.alleles[0], r.alleles[alt],
                        alternates > 1, f);

      float value;
      bool haveFrequency = InfoValue(r.infoValues[0], r.infoPresent[0], alt, value);
      if (haveFrequency)
         f.frequency = FloatText(value);
      bool haveQuality = false;
      for (int t = 1; t < infoTagCount && !haveQuality; t++)
         if (InfoValue(r.infoValues[t], r.infoPresent[t], alt, value))
         {
            f.quality = FloatText(value);
            haveQuality = true;
         }
      FinishStreamedMarker(dosage, sampleCount, missingDosage, onX ? r.ploidy.data() : nullptr,
                           !haveFrequency, !haveQuality, selected, marker);
   }
   return true;
}

void VcfReader::DecodeOrDie(VcfRecord& record, const std::vector<int>& selected,
                            VcfMarker* markers) const
{
   std::string problem;
   if (!Decode(record, selected, markers, problem))
      error("%s", problem.c_str());
}

int VcfReader::ReadBlock(std::vector<VcfMarker>& block, const std::vector<int>& selected,
                         int capacity)
{
   capacity = std::max(capacity, 1);
   int n = 0;
   for (;;)
   {
      if (!pendingValid)
      {
         if (!Read(*pending))
            break;
         pendingValid = true;
      }
      int markers = pending->Markers();
      if (n > 0 && n + markers > capacity)
         break;
      if (static_cast<int>(block.size()) < n + markers)
         block.resize(n + markers);
      DecodeOrDie(*pending, selected, block.data() + n);
      pendingValid = false;
      n += markers;
      if (n >= capacity)
         break;
   }
   return n;
}
