#pragma once

// Strict reading of the numbers given to options: the whole text must be one number in range,
// with no blanks, no trailing characters and no overflow. "4x", "2.5" (for an integer), "",
// " 4", "0x10", "1e3" (for an integer) and "4294967297" (out of range) are refused; a
// leading "+" or "-" is allowed. The listed options keep their looser reading
// (params/Parameters); these are for the options added around them.

// Reads text as a decimal integer in min..max. Returns false, leaving value as it was, when
// the text is anything else.
bool ReadStrictInteger(const char* text, long long min, long long max, long long& value);

// Reads text as a finite decimal real number (digits with an optional point and an optional
// exponent, as "0.3", ".5", "1e-8") in min..max. Returns false, leaving value as it was, when
// the text is anything else: "nan", "inf", hexadecimal, a value beyond the range of a double
// (or so small that it underflows).
bool ReadStrictReal(const char* text, double min, double max, double& value);
