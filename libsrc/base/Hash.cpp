#include "base/Hash.h"

#include <cctype>

namespace
{

// The reversible mixing step of lookup2: every bit of a, b and c affects every bit of the
// result.
inline void Mix(unsigned int& a, unsigned int& b, unsigned int& c)
{
   a -= b; a -= c; a ^= (c >> 13);
   b -= c; b -= a; b ^= (a << 8);
   c -= a; c -= b; c ^= (b >> 13);
   a -= b; a -= c; a ^= (c >> 12);
   b -= c; b -= a; b ^= (a << 16);
   c -= a; c -= b; c ^= (b >> 5);
   a -= b; a -= c; a ^= (c >> 3);
   b -= c; b -= a; b ^= (a << 10);
   c -= a; c -= b; c ^= (b >> 15);
}

inline unsigned int Identity(unsigned char ch)
{
   return ch;
}

inline unsigned int Upper(unsigned char ch)
{
   return static_cast<unsigned char>(std::toupper(ch));
}

// lookup2: twelve bytes per step as three little-endian words; the length goes into the
// low byte of the third word before the final mix, so the tail fills c from its second byte.
template <unsigned int (*Byte)(unsigned char)>
unsigned int Lookup2(const unsigned char* k, unsigned int length, unsigned int initval)
{
   unsigned int a = 0x9e3779b9u;
   unsigned int b = 0x9e3779b9u;
   unsigned int c = initval;
   unsigned int len = length;

   auto word = [](const unsigned char* p) {
      return Byte(p[0]) + (Byte(p[1]) << 8) + (Byte(p[2]) << 16) + (Byte(p[3]) << 24);
   };

   while (len >= 12)
   {
      a += word(k);
      b += word(k + 4);
      c += word(k + 8);
      Mix(a, b, c);
      k += 12;
      len -= 12;
   }

   c += length;

   switch (len)
   {
   case 11: c += Byte(k[10]) << 24; [[fallthrough]];
   case 10: c += Byte(k[9]) << 16; [[fallthrough]];
   case 9: c += Byte(k[8]) << 8; [[fallthrough]];
   case 8: b += Byte(k[7]) << 24; [[fallthrough]];
   case 7: b += Byte(k[6]) << 16; [[fallthrough]];
   case 6: b += Byte(k[5]) << 8; [[fallthrough]];
   case 5: b += Byte(k[4]); [[fallthrough]];
   case 4: a += Byte(k[3]) << 24; [[fallthrough]];
   case 3: a += Byte(k[2]) << 16; [[fallthrough]];
   case 2: a += Byte(k[1]) << 8; [[fallthrough]];
   case 1: a += Byte(k[0]); break;
   default: break;
   }

   Mix(a, b, c);
   return c;
}

} // namespace

unsigned int hash(const unsigned char* key, unsigned int length, unsigned int initval)
{
   return Lookup2<Identity>(key, length, initval);
}

unsigned int hash_no_case(const unsigned char* key, unsigned int length, unsigned int initval)
{
   return Lookup2<Upper>(key, length, initval);
}
