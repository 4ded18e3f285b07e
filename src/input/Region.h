#pragma once

#include <string>
#include <vector>

// One range of --region: the records on chromosome chrom whose position lies in from..to,
// both ends included (positions from 1).
struct Region
{
   std::string text;  // the range as given
   std::string chrom; // CHR, or CONTIG of the braced forms
   long long from = 1;
   long long to = 0;
   bool parsed = false; // the text is one of the forms below
   bool braced = false; // written {CONTIG}...
};

// The ranges of a --region value, separated by commas: CHR, CHR:FROM-TO, CHR:FROM- (CHR the
// text before the last colon), and {CONTIG}, {CONTIG}:FROM-TO, {CONTIG}:FROM- for a contig
// whose name holds colons (HLA and decoy contigs); FROM and TO are decimal digits, FROM at
// least 1 and not above TO, and an open end or a whole chromosome ends at last (the largest
// position of the door). Commas only separate ranges. A range that is none of these forms
// has parsed false (a door that takes a whole text with a colon as the name of a contig may
// still find it), chrom and its positions as for the whole chromosome of that text.
std::vector<Region> ParseRegions(const std::string& text, long long last);

// Stops the run for a range that is none of the forms.
[[noreturn]] void RefuseRegion(const std::string& text);

// The names of a file's chromosomes (or contigs) for a message: "1, 2, 3 (no chr prefix)",
// the first few only ("1, 2, ..."), and whether they are written with a chr prefix.
std::string ChromosomeList(const std::vector<std::string>& names);
