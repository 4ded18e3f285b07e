#pragma once

#include <cstdarg>
#include <string>

// printf into a std::string: the formatted text, empty when the format fails. Texts of fewer
// than 256 bytes are formatted once, on the stack.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for an argument list, which is left unread (the caller ends it).
std::string FormatList(const char* format, std::va_list ap);
