/*
 * Checks the readers that turn a whole text into an integer or a real within given bounds. They
 * return false for anything else and then leave the caller's variable as it was, which each table
 * row verifies with a preset value.
 */
#include "base/StrictNumbers.h"

#include <gtest/gtest.h>

#include <climits>

TEST(StrictNumbers, ReadsOnlyWholeIntegersInRange)
{
   struct Case
   {
      const char* text;
      bool read;
      long long value;
   };
   // Both bounds, -3 and 1024, are accepted and their neighbours -4 and 1025 are not. The text
   // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and wrongly pass the range check.
   const Case cases[] = {
       {"0", true, 0},
       {"4", true, 4},
       {"1024", true, 1024},
       {"+7", true, 7},
       {"-3", true, -3},
       {"007", true, 7},
       {"1025", false, 0},
       {"-4", false, 0},
       {"4294967297", false, 0},
       {"2147483648", false, 0},
       {"99999999999999999999", false, 0},
       {"4x", false, 0},
       {"2.5", false, 0},
       {"abc", false, 0},
       {"", false, 0},
       {" 4", false, 0},
       {"4 ", false, 0},
       {"0x10", false, 0},
       {"1e3", false, 0},
       {"+-4", false, 0},
       {"-+4", false, 0},
       {"--4", false, 0},
       {"+", false, 0},
       {"-", false, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      // 99 lies within the range but is no expected result, so a write on failure would show.
      long long value = 99;
      EXPECT_EQ(ReadStrictInteger(c.text, -3, 1024, value), c.read);
      EXPECT_EQ(value, c.read ? c.value : 99);
   }
   long long value = 0;
   EXPECT_FALSE(ReadStrictInteger(nullptr, 0, 1, value));
   // The magnitude 2^63 does not fit a positive long long, so reading the digits first and
   // negating afterwards would overflow. The same digits without the sign are refused below.
   EXPECT_TRUE(ReadStrictInteger("-9223372036854775808", LLONG_MIN, LLONG_MAX, value));
   EXPECT_EQ(value, LLONG_MIN);
   EXPECT_FALSE(ReadStrictInteger("9223372036854775808", LLONG_MIN, LLONG_MAX, value));
}

TEST(StrictNumbers, ReadsOnlyWholeFiniteRealsInRange)
{
   struct Case
   {
      const char* text;
      bool read;
      double value;
   };
   // Hexadecimal, nan and inf are forms that strtod accepts, so they need their own refusal. 1e999
   // is too large for a double, and 1e-999 is refused rather than read as 0.
   const Case cases[] = {
       {"0.3", true, 0.3},  {".5", true, 0.5},      {"5.", true, 5},      {"1e-8", true, 1e-8},
       {"+2", true, 2},     {"-0.25", true, -0.25}, {"1E2", true, 100},   {"101", false, 0},
       {"-2", false, 0},    {"0.3x", false, 0},     {"", false, 0},       {" 1", false, 0},
       {"1 ", false, 0},    {"nan", false, 0},      {"inf", false, 0},    {"-inf", false, 0},
       {"0x1p3", false, 0}, {"1e999", false, 0},    {"1e-999", false, 0}, {".", false, 0},
       {"e5", false, 0},    {"1,5", false, 0},      {"+-1", false, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      double value = 99;
      EXPECT_EQ(ReadStrictReal(c.text, -1, 100, value), c.read);
      EXPECT_EQ(value, c.read ? c.value : 99);
   }
}
