#pragma once

#include <string>
#include <vector>

// Process-wide reporters. error, warning and numerror write to standard output; note writes
// to standard error.
//
// A copy for the person: when standard output is not a terminal and standard error is not
// the same open file as standard output (so not for `>log 2>&1`), error, openError, warning
// and numerror also write their message to standard error through note, one note per line
// of the message that is not empty, the first line behind the heading ("FATAL ERROR - ",
// "WARNING - ", "FATAL NUMERIC ERROR - "). Standard output is the same either way.

// Prints "\nFATAL ERROR - \n", the formatted message and two line breaks, then ends the
// process with exit status 1.
[[noreturn]] void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// error for an input file that could not be opened: the same text on standard output; the
// copy on standard error is followed by "tarnwick: <file>: <the system's reason>", the
// description of errnum (nothing is added for errnum 0).
[[noreturn]] void openError(const char* file, int errnum, const char* format, ...)
   __attribute__((format(printf, 3, 4)));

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

// Called by error, numerror and openError after the message is printed and before the
// process ends (before the fatal hook): stops and joins the threads that still work, so that
// none of them runs while the exit-time destructors free what they read. Returns false when
// the calling thread is one of those threads: the process then ends at once through
// quick_exit, without those destructors. The thread pool installs one. OutOfMemoryError
// always ends the process through quick_exit.
typedef bool (*StopHook)();
void SetStopHook(StopHook hook);

// Writes "tarnwick: ", the formatted message and a line break to standard error: information
// for the person running the program, outside the report. A line left by noteInPlace is
// cleared first, in the same write.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From the first call on, every note is also kept (its text after "tarnwick: ", without the
// line break), for a report of the run; KeptNotes returns them in the order written. Notes of
// several threads are kept whole.
void KeepNotes();
std::vector<std::string> KeptNotes();

// error("Not enough memory\n") without allocating: for the handler of failed allocations,
// on any thread (capture aside). The process ends through quick_exit (at_quick_exit handlers
// only), since other threads may be at work or waiting in that handler.
[[noreturn]] void OutOfMemoryError();

// A fatal condition met on a thread that must not end the process itself (a worker of the
// analysis): while capture is on for a thread, error and numerror throw it there instead of
// printing, and the thread that writes the report reports it in order.
struct FatalCondition
{
   bool numeric = false;
   std::string message;
};

// Turns capture on or off for the calling thread (off by default); returns what it was.
bool SetFatalCapture(bool on);

// Prints the condition as error or numerror would have and ends the process with status 1.
[[noreturn]] void ReportFatalCondition(const FatalCondition& condition);

// Writes a carriage return, "tarnwick: " and the formatted message to standard error without
// a line break: a line that the next call redraws in place (the progress display). Blanks
// cover what is left of a longer line drawn before.
void noteInPlace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Blanks out the line left by noteInPlace and returns to its start; does nothing when no such
// line is shown.
void clearInPlace();

// True when standard output is not a terminal and standard error is not the same open file
// as standard output (the same device and inode): the condition for the copies above.
bool CopyMessagesToStandardError();
