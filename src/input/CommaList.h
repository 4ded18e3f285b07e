#pragma once

#include <string>
#include <vector>

// The parts of text between the separators sep, as written: an empty text is one empty part,
// and two separators in a row hold an empty one.
inline std::vector<std::string> SplitAt(const std::string& text, char sep)
{
   std::vector<std::string> parts;
   size_t start = 0;
   for (;;)
   {
      const size_t at = text.find(sep, start);
      parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos
                                                                  : at - start));
      if (at == std::string::npos)
         return parts;
      start = at + 1;
   }
}

// The items of a comma-separated list: the files of a door, the ranges of --region.
inline std::vector<std::string> SplitCommaList(const std::string& text)
{
   return SplitAt(text, ',');
}
