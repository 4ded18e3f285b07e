#pragma once

#include "base/StringArray.h"
#include "base/StringBasics.h"
#include "base/StringHash.h"
#include "math/MathVector.h"

// Information record of one marker: allele labels and their numbering, allele frequencies
// and map position. Created only by PedigreeGlobals::GetMarkerInfo, which owns it.
//
// Allele numbers run from 1 upward in order of first appearance; 0 always means no allele.
// A marker holds at most 254 distinct alleles, so an allele number fits in one byte.
class MarkerInfo
{
public:
   // Creation rank of the next record.
   static int count;

   int chromosome;        // -1 until a map places the marker; 0 autosomal, 9999 X-linked
   double position;       // sex-averaged map position in Morgans
   double positionMale;   // male map position in Morgans
   double positionFemale; // female map position in Morgans

   Vector freq;                 // allele frequencies by allele number; element 0 is 0
   String name;                 // marker name
   StringArray alleleLabels;    // label of allele i at position i; position 0 is no allele
   StringIntHash alleleNumbers; // allele label -> allele number (letter case ignored)

   int serial; // creation rank of this record

   explicit MarkerInfo(const String& markerName);

   MarkerInfo(const MarkerInfo&) = delete;
   MarkerInfo& operator=(const MarkerInfo&) = delete;

   // Appends a new allele with this label and returns its number. Fatal ("Marker %s has more
   // than 254 distinct alleles\n") when the marker already holds 254 alleles.
   int NewAllele(const String& label);

   // Rebuilds alleleNumbers from alleleLabels (label i -> i, from 1). Fatal when there are
   // more than 254 labels beyond position 0.
   void IndexAlleles();

   // Returns the printable label of an allele number. An allele without a label (beyond the
   // labels, or with an empty label, as allele 0 usually is) is labelled by its decimal text,
   // which is stored for later calls.
   String GetAlleleLabel(int allele);
};

// Process-wide registry of the quantitative traits, affection statuses, covariates and markers
// that a pedigree can carry. Every name gets a dense id in order of first mention; the ids
// index the value arrays of Person and the column table of PedigreeDescription. Pedigree,
// Person and PedigreeDescription derive from this class so that they all share one registry.
// Names are matched without regard to letter case; the stored name keeps the case of its
// first appearance.
class PedigreeGlobals
{
public:
   static int traitCount;
   static int affectionCount;
   static int covariateCount;
   static int markerCount;

   static StringArray traitNames;
   static StringArray affectionNames;
   static StringArray covariateNames;
   static StringArray markerNames;

   static StringIntHash traitLookup;
   static StringIntHash affectionLookup;
   static StringIntHash covariateLookup;
   static StringIntHash markerLookup;

   // Every marker record ever created, in creation order; owns the records.
   static MarkerInfo** markerInfo;
   static int markerInfoSize;
   static int markerInfoCount;

   // Marker name -> its MarkerInfo (not owning).
   static StringHash markerInfoByName;
   // Marker id -> its record, or null while no record has been linked to that id.
   static MarkerInfo** markerInfoByInteger;

   // The loci are X-linked; consulted only by the LINKAGE data-file reader.
   static bool chromosomeX;

   // Number of live Pedigree, Person and PedigreeDescription objects. When the last one
   // goes, the marker records are released (names and ids stay).
   static int instanceCount;

   PedigreeGlobals() { instanceCount++; }
   PedigreeGlobals(const PedigreeGlobals&) { instanceCount++; }
   PedigreeGlobals& operator=(const PedigreeGlobals&) { return *this; }
   ~PedigreeGlobals();

   // Return the id of the name, registering it if it is new. The four kinds are numbered
   // independently.
   static int GetTraitID(const char* name);
   static int GetAffectionID(const char* name);
   static int GetCovariateID(const char* name);
   // Also keeps markerInfoByInteger larger than the highest id (16, 32, 64, ... slots).
   static int GetMarkerID(const char* name);

   // Returns the record of the marker name, creating it on first request.
   static MarkerInfo* GetMarkerInfo(const String& name);
   // Returns the record of marker id. Fatal ("Attempted to retrieve MarkerInfo using
   // out-of-bounds index\n") for an id not below markerCount.
   static MarkerInfo* GetMarkerInfo(int id);

   // Enlarges markerInfo (32 slots, then doubling).
   static void GrowMarkerInfo();

   // Translate one allele token of a pedigree file into an allele number, 0 for a missing
   // allele. A new label becomes a new allele. Numeric tokens are normalised in place to the
   // decimal text of their value ("5.0" becomes "5"); tokens starting with "0", "-" or a
   // letter (other than single bases A, C, G, T) are missing, and so are values above
   // 1000000, for which a note is printed once per run.
   static int LoadAllele(int marker, String& token);
   static int LoadAllele(MarkerInfo* info, String& token);

   // Forgets every registered name, id and marker record, the creation counter of the
   // records and the once-per-run notes, so that the next input starts from an empty
   // registry. For test harnesses only: no Pedigree, Person or PedigreeDescription may be
   // alive, since their value arrays are sized by the counts.
   static void ResetForTesting();

private:
   static void ReleaseMarkerInfo();
};
