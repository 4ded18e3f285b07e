#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "input/Marker.h"
#include "input/MissingDosage.h"
#include "input/Region.h"

class Pedigree;
class Person;

// One marker of a VCF record: the fields the report reads, and the dosages of the samples
// the caller asked for, in the caller's order (missing: VcfReader::missingDosage); on
// chromosome X, the ploidy of each sample's call: 1 haploid (GT of one allele, or as many GP
// values as alleles), 2 diploid, 0 unknown (DS without GT).
using VcfMarker = DecodedMarker;

// A record as VcfReader::Read takes it from the file, in file order, not yet decoded: the
// text line of a VCF file, or the undecoded binary record of a BCF file. A record keeps its
// buffers, so reusing one record object for the next Read allocates nothing in the steady
// state. Records hold what decoding needs (among it the file's header as it was when the
// record was read), so a record can be decoded on any thread, after the reader has moved on.
class VcfRecord
{
 public:
   VcfRecord();
   ~VcfRecord();
   VcfRecord(VcfRecord&& other) noexcept;
   VcfRecord& operator=(VcfRecord&& other) noexcept;
   VcfRecord(const VcfRecord&) = delete;
   VcfRecord& operator=(const VcfRecord&) = delete;

   // CHROM and POS (1-based) of the record; "?" and -1 where the record could not be read.
   // A record that was moved from may only be assigned to or destroyed.
   const std::string& Chrom() const;
   long long Position() const;
   // The markers the record gives: one per ALT allele (0 for ALT "."), so that the caller can
   // place them before decoding.
   int Markers() const;

   struct Data;

 private:
   friend class VcfReader;
   std::unique_ptr<Data> data;
};

class VcfReader;

// A record as VcfReader::CountMarkers reads it: CHROM, POS, its markers, and the names that
// Decode gives them, worked out from ID, REF and ALT alone (the samples' values are not
// read). Valid only during the call of CountMarkers's function that is given it.
class VcfCountedRecord
{
 public:
   const std::string& Chrom() const;
   long long Position() const;
   int Markers() const;
   // The name of marker k (0 .. Markers() - 1), as Decode names it. A record of a VCF line
   // whose ID, REF or an ALT allele is empty (which htslib reads as ".", and the reader's own
   // parser as written) is decoded to learn them; fatal then when it cannot be decoded.
   const std::string& Name(int k) const;

 private:
   friend class VcfReader;
   VcfCountedRecord(VcfReader& reader, VcfRecord& record) : reader(reader), record(record) {}
   VcfReader& reader;
   VcfRecord& record;
   // For a VCF line: ID, REF and ALT as written.
   const char* text[3] = {nullptr, nullptr, nullptr};
   size_t length[3] = {0, 0, 0};
   mutable bool named = false;
   mutable std::vector<std::string> names;
};

// Reads dosages from a VCF file (plain, gzip or bgzip) or a BCF file through htslib, one
// marker per ALT allele of every record, in file order:
//   - dosage: FORMAT DS; else GP (P(het) + 2 P(hom ALT), haploid or diploid, for the
//     genotype indices of that ALT); else GT (the count of that ALT allele, haploid or
//     diploid); a missing value (".", or any missing allele of GT) is missingDosage. The
//     field is chosen per record: a record with DS is read from DS alone.
//   - name: ID, or CHROM:POS:REF:ALT when ID is "."; for a record of several ALT alleles,
//     ID:ALT. allele1 is the ALT allele (the counted one), allele2 the REF allele.
//   - frequency: INFO AF of that ALT, else the mean dosage / 2 over all samples with a
//     dosage (on chromosome X: the sum of dosages / the sum of the calls' ploidies, and the
//     quality below likewise by ploidy). quality: INFO R2 (minimac), else DR2 (Beagle), else
//     RSQ (MaCH, Thunder), else INFO (IMPUTE) (the value of that ALT when the field has one
//     per ALT), else the MaCH estimate var(dosage) / (2 f (1 - f)) over the samples
//     with a dosage, f the mean dosage / 2 (1 when f is 0 or 1). Where no sample has a
//     dosage, the computed frequency and quality are 0 (no information). Values from INFO
//     are written as the shortest decimal that reads back as the same float (for a VCF value
//     of at most six digits, the value as written); computed values as "%.17g", which reads
//     back as the same double. hasAlleles is true; chrom and position are CHROM and POS.
//   - The usual layouts of imputed data (FORMAT DS alone or with GT, values that are plain
//     decimals) are read from the text directly, to the same floats htslib gives; every other
//     line is parsed by htslib. A dosage or INFO number is read as a float either way.
//
// Reading is split for threads. Read takes the next record in file order (cheap: for a VCF,
// the line and a look at its first nine columns; for a BCF, the binary record). Decode
// turns one record into its markers (the expensive part: parsing the samples' values and
// converting them); it is const and touches nothing but the record and the output, so
// distinct records may be decoded on different threads while one thread goes on with Read.
// Memory is that of the records in flight and of the caller's markers: independent of the
// number of markers in the file.
//
// Every fatal error goes through error() and names the file and, for a record, CHROM:POS.
// Problems of a record (a value that is not a number, the wrong number of samples, a file
// damaged after that record, ...) are reported by Decode, at the record's place in the file
// order, not by Read, so that a multi-threaded run stops at the same row as a serial one.
class VcfReader
{
 public:
   // The missing-dosage code, as a float.
   static constexpr float missingDosage = (float)::missingDosage;

   VcfReader();
   ~VcfReader();
   VcfReader(const VcfReader&) = delete;
   VcfReader& operator=(const VcfReader&) = delete;

   // Opens path (VCF, VCF.gz or BCF) and reads its header; with a region (not null, not
   // empty) only the records whose POS lies in it are read, through the file's .tbi or .csi
   // index: a comma-separated list of ranges (ParseRegions: "CHR", "CHR:FROM-TO", "CHR:FROM-"
   // and the "{CONTIG}" forms; a whole text with a colon may name a contig too), positions
   // from 1, both ends included, a range finding the contigs of every name of its chromosome
   // (SameChromosome); a record whose POS lies in several is read once, and the records come
   // in file order whatever the order of the ranges. Fatal when the file cannot
   // be opened (the system's reason follows on standard error), is not VCF or BCF, or has a
   // damaged header,
   // a sample listed twice or without a name, neither DS, GP nor GT declared as FORMAT fields
   // (or DS or GP declared with a type other than Float); when it is a bgzip file without its
   // end-of-file block (truncated); and for a region: a malformed range, a file that is not
   // compressed with bgzip (plain gzip or none: it cannot be indexed), no index, or a contig
   // that neither the header nor the index knows.
   void Open(const char* path, const char* region = nullptr);

   // For a file that is one of several of a study (call before Open): a range whose contig
   // this file does not know gives no record here instead of stopping the run.
   // UnknownContig(i) is then the contig of range i when the file does not know it, else
   // empty; RangeText(i) the range as given.
   void AllowUnknownContigs() { unknownContigsAllowed = true; }
   size_t RangeCount() const { return ranges.size(); }
   const std::string& RangeText(size_t i) const { return ranges[i].text; }
   std::string UnknownContig(size_t i) const
   {
      return i < unknown.size() && unknown[i] ? ranges[i].chrom : std::string();
   }
   // With a region: the contigs of the index (those with records), in its order.
   const std::vector<std::string>& IndexedContigs() const { return indexedContigs; }

   // Threads that htslib may use to decompress bgzip blocks (0: none, the default), from the
   // next Open, Rewind or CountMarkers on (each of them opens the file afresh).
   void SetThreads(int threads);

   // The threads htslib runs for the open file: the decompressing threads and the one that
   // reads ahead for them (bgzf's reader), or 0 for a file that is not bgzip-compressed.
   int HtslibThreads() const { return runningThreads; }

   // The file's name as given to Open, and the sample names of its header, in column order.
   const std::string& Path() const { return path; }
   const std::vector<std::string>& Samples() const { return samples; }

   // Counts the markers (ALT alleles) of the records that Read would give, with a pass over
   // the file that reads only the columns up to FORMAT of a VCF line (for a BCF record, the
   // binary record, its samples' values not unpacked), and leaves the reader at the first
   // record. An index cannot give this number: it counts records, not ALT alleles (a
   // multi-allelic record is several markers, a record with ALT "." none), and not the
   // records of a region. Fatal when the file is damaged, or a record has fewer than eight
   // columns or a POS that is not a number.
   long long CountMarkers();
   // The same, counting markersOf(record) markers for each record that has one at least:
   // all of them, none, or those whose names a list keeps, say.
   long long CountMarkers(const std::function<int(const VcfCountedRecord&)>& markersOf);

   // The records without an ALT allele (ALT ".") that the last CountMarkers met: they give
   // no marker and are skipped.
   long long RecordsWithoutAlternative() const { return withoutAlternative; }

   // Goes back to the first record (of the region): reopens the file, so that every input
   // htslib reads can be read again; the header is read again and must name the same samples.
   // Records that were read before keep what they need and can still be decoded.
   void Rewind();

   // Takes the next record in file order into record; false at the end of the file (or of
   // the region). Never fatal: a problem met on the way (a damaged file, a line of too few
   // columns, a POS that is not a number, a NUL byte) is kept in the record and reported when
   // it is decoded, and the record is the last one. A line that uses a contig, FILTER, INFO or
   // FORMAT field that the header does not define is parsed here, on a copy of the header
   // that then serves the records after it (DS, GP, GT, AF, R2, DR2, RSQ and INFO get their usual
   // definitions); each such name is reported once through note(). Not thread-safe: one
   // thread reads.
   bool Read(VcfRecord& record);

   // Decodes record into markers[0 .. record.Markers() - 1]: fills the fields and resizes
   // each dosages vector to samples.size(), dosages[j] being the dosage of sample
   // samples[j] (an index into Samples()). Returns false, with the whole message (as error()
   // would print it, line break included) in problem, when the record cannot be read: no DS,
   // GP or GT value; a DS or GP value that htslib cannot read as a number, or an empty one; an
   // INFO AF, R2, DR2, RSQ or INFO value that is not a number; the wrong number of sample columns
   // or an empty one; a GT value htslib cannot read, a GT allele or a count of GP values that
   // does not fit the record; a record htslib cannot read otherwise; or the problem Read met.
   // Thread-safe for distinct records and outputs; prints nothing.
   bool Decode(VcfRecord& record, const std::vector<int>& samples, VcfMarker* markers,
               std::string& problem) const;

   // The names Decode gives the markers of a record Read took, worked out from ID, REF and
   // ALT without decoding the samples' values; false when the names depend on the parser
   // that decodes the record (an empty ID, REF or ALT allele of a VCF line) or the record
   // holds a problem. Called by the reading thread before the record is handed on.
   bool NameRecord(VcfRecord& record, std::vector<std::string>& names) const;

   // Whether Read met a problem in the record, which Decode reports.
   static bool HasProblem(const VcfRecord& record);

   // Decode, fatal (through error()) when it returns false.
   void DecodeOrDie(VcfRecord& record, const std::vector<int>& samples, VcfMarker* markers) const;

   // Serial reading in blocks: reads and decodes the next records into block[0 .. n - 1] and
   // returns n, 0 at the end. A record's markers are never split over two blocks, so n is at
   // most capacity unless a single record has more markers than that. block grows as needed
   // and is never shrunk (its dosage vectors are reused from block to block). Fatal on every
   // problem Decode reports.
   int ReadBlock(std::vector<VcfMarker>& block, const std::vector<int>& samples, int capacity);

   struct State;
   struct Columns;

 private:
   friend class VcfCountedRecord;
   void OpenFile();
   void LoadIndex();
   bool InRegion(long long position) const;
   void CheckHeader();
   bool NextLine(VcfRecord::Data& record);
   // The header's definitions for what the line of record uses, as Read makes them; quiet:
   // without the notes (the counting pass, after which Read gives them).
   void DefineFields(VcfRecord::Data& record, const Columns& c, bool quiet = false);
   void ExtendHeader(VcfRecord::Data& record, bool quiet);
   void NameMarkers(const VcfCountedRecord& counted);

   std::string path;
   std::string regionText;
   std::vector<std::string> samples;
   int threads = 0;
   int runningThreads = 0;

   // The ranges of the region as given.
   bool hasRegion = false;
   std::vector<Region> ranges;
   std::vector<std::string> indexedContigs;
   bool unknownContigsAllowed = false;
   std::vector<char> unknown; // per range: its contig is unknown to this file

   std::unique_ptr<State> state;
   std::unique_ptr<VcfRecord> pending; // the record ReadBlock read but had no room for
   bool pendingValid = false;
   std::set<std::string> noted; // header definitions already reported missing
   long long withoutAlternative = 0;
};
