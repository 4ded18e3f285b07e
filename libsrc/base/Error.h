#pragma once

#include <string>

// Process-wide reporters. error, warning and numerror write to standard output; note writes
// to standard error.

// Prints "\nFATAL ERROR - \n", the formatted message and two line breaks, then ends the
// process with exit status 1.
[[noreturn]] void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "\n\aWARNING - \n", the formatted message and one line break; the run goes on.
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "\nFATAL NUMERIC ERROR - ", the formatted message and two line breaks, then ends
// the process with exit status 1.
[[noreturn]] void numerror(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called by error and numerror with the formatted message, after it has been printed and
// before the process ends. The program installs none. A test harness that must survive fatal
// input (the fuzz targets) installs one that throws; a hook that returns is followed by the
// exit as usual. A null hook removes it.
typedef void (*FatalHook)(const char* message);
void SetFatalHook(FatalHook hook);

// Writes "tarnwick: ", the formatted message and a line break to standard error: information
// for the person running the program, outside the report.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A fatal condition met on a thread that must not end the process itself (a worker of the
// analysis): while capture is on for a thread, error and numerror throw it there instead of
// printing, and the thread that writes the report reports it in order.
struct FatalCondition
{
   bool numeric = false;
   std::string message;
};

// Turns capture on or off for the calling thread (off by default).
void SetFatalCapture(bool on);

// Prints the condition as error or numerror would have and ends the process with status 1.
[[noreturn]] void ReportFatalCondition(const FatalCondition& condition);
