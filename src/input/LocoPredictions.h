#pragma once

#include <string>
#include <vector>

class Pedigree;

// One trait's LOCO predictions, by pedigree person: for every line of the file (chromosome
// 1-22, 23 for X) the person's value, NaN for NA or for a person without a sample.
struct TraitOffsets
{
   std::string path;              // the LOCO file, as the list resolves it
   std::vector<char> hasSample;   // per pedigree person: the file has a sample of them
   // Index 1-23: the values of that chromosome's line by pedigree person; empty for a
   // chromosome the file has no line for.
   std::vector<std::vector<double>> lines;
   int samples = 0;               // samples of the file
   int unmatched = 0;             // samples that match no person
};

// regenie's step-1 predictions (--pred): a list of "TRAIT PATH" lines, each PATH a LOCO file
// (plain or gzip-compressed) of a first line "FID_IID" followed by the sample ids, then per
// chromosome its number and one value per sample (a number, or NA). A PATH is tried as
// written, then relative to the list's folder. Every error names the file and line.
class LocoPredictions
{
public:
   // Reads the list; fatal when it cannot be read, when a line does not hold two fields or
   // names a trait twice, or when an entry's file cannot be read (with the system's reason).
   void ReadList(const char* path);

   // Fatal when a trait of the run is missing from the list (a trait analysed without its
   // offsets would look right); notes the traits of the list that are not in the run.
   void CheckTraits(const std::vector<std::string>& traits) const;

   // Reads the LOCO file of trait (one of the list) and matches its samples to the persons of
   // ped as the dosage doors match them (FID_IID, IID). Fatal on a first line that does not
   // start with FID_IID, a line of the wrong number of values, a chromosome that is not 1-23
   // or comes twice, or a value that is neither a number nor NA.
   TraitOffsets Read(const std::string& trait, Pedigree& ped) const;

   const std::string& ListPath() const { return listPath; }

private:
   struct Entry
   {
      std::string trait, path;
      int line = 0;  // of the list
   };
   std::string listPath;
   std::vector<Entry> entries;
};

// The line of a LOCO file for a marker's chromosome (read by ChromosomeCode, input/Chromosome:
// a leading "chr" in any letter case and leading zeros ignored): 1-22 for those autosomes, 23
// for X (X, 23 and XY: every record of X, its pseudo-autosomal regions included); 0 for any
// other chromosome.
int LocoLine(const std::string& chrom);
