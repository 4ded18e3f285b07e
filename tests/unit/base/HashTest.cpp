/*
 * Pins the hash functions to fixed 32-bit values, so that a change in their results shows up. Two
 * helpers pass a string's bytes, length and seed to hash and hash_no_case; the case-insensitive
 * results are checked against hash of the upper-cased key.
 */
#include "base/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

unsigned int HashOf(const std::string& text, unsigned int initval)
{
   return hash(reinterpret_cast<const unsigned char*>(text.data()),
               static_cast<unsigned int>(text.size()), initval);
}

unsigned int HashNoCaseOf(const std::string& text, unsigned int initval)
{
   return hash_no_case(reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<unsigned int>(text.size()), initval);
}

} // namespace

// Reference values computed once with a separate implementation of lookup2.
TEST(Hash, MatchesReferenceValuesOfLookup2)
{
   struct Case
   {
      std::string key;
      unsigned int seed0;
      unsigned int seed12345678;
   };
   // lookup2 consumes 12 bytes at a time, so the keys of 11, 12, 13, 24 and 25 bytes sit on both
   // sides of a block boundary.
   const Case cases[] = {
      {"", 0xbd49d10du, 0x3df641a9u},
      {"a", 0x29eec818u, 0xdf462a3eu},
      {"Hello world", 0x1c14dc79u, 0x4c794db3u},
      {"Hello world!", 0xa9f3d5deu, 0xf0e72508u},
      {"Hello world!!", 0x9db94ed7u, 0x0e7c9272u},
      {"abcdefghijklmnopqrstuvwx", 0xd6638b78u, 0x6c19f6a2u},
      {"abcdefghijklmnopqrstuvwxy", 0x720b6730u, 0x760d7f82u},
      {"ABC", 0x3e36495du, 0x066df1c3u},
      {"MARKER1", 0xd2d532f1u, 0x56598807u},
   };

   for (const Case& c : cases)
   {
      SCOPED_TRACE("key of " + std::to_string(c.key.size()) + " bytes: '" + c.key + "'");
      EXPECT_EQ(HashOf(c.key, 0), c.seed0);
      EXPECT_EQ(HashOf(c.key, 0x12345678u), c.seed12345678);
   }
}

TEST(Hash, TreatsBytesAsUnsigned)
{
   // Bytes from 0x80 up would be sign-extended if read as signed char, which would change the sum.
   // The zero byte in the middle must not end the key.
   const unsigned char bytes[] = {0xff, 0x80, 0x7f, 0x00, 0xc3};
   EXPECT_EQ(hash(bytes, 5, 0), 0x08eaf478u);
}

TEST(Hash, ReadsOnlyTheGivenLength)
{
   // The bytes after the given length must not matter.
   EXPECT_EQ(HashOf(std::string("Hello world!!", 11), 0), HashOf("Hello world", 0));
   // Here the two exclamation marks really follow the 11 bytes in memory, whereas the std::string
   // above holds a copy without them. The value is that of "Hello world" with seed 0.
   EXPECT_EQ(hash(reinterpret_cast<const unsigned char*>("Hello world!!"), 11, 0),
             0x1c14dc79u);
}

TEST(HashNoCase, HashesLikeTheUpperCasedKey)
{
   struct Case
   {
      std::string key;
      std::string upper;
   };
   // Digits, punctuation and spaces stay as they are; the 25-letter key carries the folding past
   // two whole blocks.
   const Case cases[] = {
      {"abc", "ABC"},
      {"Marker1", "MARKER1"},
      {"", ""},
      {"rs12345_a", "RS12345_A"},
      {"family->person 12", "FAMILY->PERSON 12"},
      {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
   };

   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.key);
      EXPECT_EQ(HashNoCaseOf(c.key, 0), HashOf(c.upper, 0));
      EXPECT_EQ(HashNoCaseOf(c.upper, 0), HashOf(c.upper, 0));
      EXPECT_EQ(HashNoCaseOf(c.key, 99), HashOf(c.upper, 99));
   }
   // The same value as "ABC" in the reference table, which ties the folding to a fixed number and
   // not just to hash.
   EXPECT_EQ(HashNoCaseOf("abc", 0), 0x3e36495du);
}

TEST(HashNoCase, TellsDifferentKeysApart)
{
   EXPECT_NE(HashNoCaseOf("marker1", 0), HashNoCaseOf("marker2", 0));
   // The plain hash must still tell upper from lower case.
   EXPECT_NE(HashOf("abc", 0), HashOf("ABC", 0));
}
