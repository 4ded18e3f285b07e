#pragma once

// The separators of the fields of marker-information and dosage lines: blank, tab, carriage
// return and line feed (runs of them count as one).
struct SeparatorTable
{
   bool separator[256];
   constexpr SeparatorTable() : separator()
   {
      separator[(unsigned char)' '] = separator[(unsigned char)'\t'] = true;
      separator[(unsigned char)'\r'] = separator[(unsigned char)'\n'] = true;
   }
};
inline constexpr SeparatorTable separatorTable{};

inline bool IsSeparator(char c)
{
   return separatorTable.separator[(unsigned char)c];
}
