/*
 * Turns the text of a --region value into ranges and words the messages about ranges and
 * chromosome names. ParseRegions splits at commas and ParseRange sorts each piece into a form,
 * leaving FROM-TO to ParseSpan and its digits to ParsePosition. A malformed piece does not stop
 * the parsing: it comes back with parsed false, and RefuseRegion is a separate call.
 */
#include "input/Region.h"

#include <strings.h>

#include "input/CommaList.h"
#include "base/Error.h"

namespace
{

// Decimal digits only; false otherwise.
bool ParsePosition(const std::string& text, long long& position)
{
   // Eighteen digits stay below 10^18, so value cannot overflow a long long; leading zeros count
   // towards the limit.
   if (text.empty() || text.size() > 18)
      return false;
   long long value = 0;
   for (char c : text)
   {
      if (c < '0' || c > '9')
         return false;
      value = value * 10 + (c - '0');
   }
   position = value;
   return true;
}

// FROM-TO or FROM- into region; false for any other text.
bool ParseSpan(const std::string& span, long long last, Region& region)
{
   const size_t dash = span.find('-');
   if (dash == std::string::npos || !ParsePosition(span.substr(0, dash), region.from) ||
       region.from < 1)
      return false;
   // The dash ends "100-", so that range runs to last; "100-50" fails below, TO being under FROM.
   if (dash + 1 == span.size())
   {
      region.to = last;
      return true;
   }
   return ParsePosition(span.substr(dash + 1), region.to) && region.to >= region.from;
}

Region ParseRange(const std::string& piece, long long last)
{
   Region region;
   region.text = piece;
   region.chrom = piece;
   region.to = last;
   if (!piece.empty() && piece[0] == '{')
   {
      // {CONTIG}, {CONTIG}:FROM-TO or {CONTIG}:FROM-.
      const size_t close = piece.find('}');
      region.braced = true;
      if (close == std::string::npos || close == 1)
         return region;
      region.chrom = piece.substr(1, close - 1);
      if (close + 1 == piece.size())
         region.parsed = true;
      else if (piece[close + 1] == ':')
         region.parsed = ParseSpan(piece.substr(close + 2), last, region);
      return region;
   }
   // Splitting at the last colon lets "A:01:5-9" give chrom "A:01" with positions 5 to 9.
   const size_t colon = piece.rfind(':');
   if (piece.empty())
      return region;
   if (colon == std::string::npos)
   {
      region.parsed = true;
      return region;
   }
   // ParseSpan sets from before it checks TO, so it works on a copy: "1:5-x" fails with from
   // already 5, while region keeps the bounds of a whole chromosome.
   Region range = region;
   if (colon > 0 && ParseSpan(piece.substr(colon + 1), last, range))
   {
      range.chrom = piece.substr(0, colon);
      range.parsed = true;
      return range;
   }
   return region;
}

} // namespace

std::vector<Region> ParseRegions(const std::string& text, long long last)
{
   std::vector<Region> regions;
   for (const std::string& piece : SplitCommaList(text))
      regions.push_back(ParseRange(piece, last));
   return regions;
}

void RefuseRegion(const std::string& text)
{
   error("--region %s: write CHR, CHR:FROM-TO or CHR:FROM- (positions from 1, FROM not above "
         "TO)\n",
         text.c_str());
}

std::string ChromosomeList(const std::vector<std::string>& names)
{
   const size_t shown = 24;
   std::string list;
   int prefixed = 0;
   for (size_t i = 0; i < names.size(); i++)
   {
      // Names past the 24 shown count too, so the suffix describes the whole list; a mixture gets
      // no suffix.
      prefixed += names[i].size() > 3 && strncasecmp(names[i].c_str(), "chr", 3) == 0;
      if (i < shown)
         list += (i > 0 ? ", " : "") + names[i];
   }
   if (names.size() > shown)
      list += ", ...";
   if (names.empty())
      return "none";
   if (prefixed == 0)
      list += " (no chr prefix)";
   else if (prefixed == (int)names.size())
      list += " (chr prefix)";
   return list;
}
