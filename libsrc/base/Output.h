#pragma once

#include <cstddef>

// Standard output carries the report; a report that cannot be written must not end in exit
// status 0. Every write to standard output is checked: once one has failed, the next check
// stops the run with exit status 1 and the note "cannot write the report: <reason>", the
// reason being the system's description of the first failure ("No space left on device"),
// after removing the temporary files (base/TempFiles).

// To be called first thing in main, before any file is opened. A closed descriptor 2 is opened
// on /dev/null; a closed descriptor 1 stops the run as above (a file opened next would become
// standard output). Otherwise stdout is replaced by a stream that writes through to
// descriptor 1 exactly the bytes it is given and keeps the reason of the first write that
// fails, so that a failure of any print (printf, error, warning, a row) is known; that is
// done once per process. A run that ends by exit after such a failure without one of the
// checks below (error() after a failed print) gets the note too and exit status 1.
void PrepareStandardStreams();

// Writes the size bytes of data to standard output as they are. Stops the run as above when
// this write, or any earlier write to standard output, failed.
void WriteOutput(const char* data, size_t size);

// Stops the run as above when any write to standard output has failed so far.
void CheckOutput();

// To be called at the end of main: flushes standard output and closes a duplicate of
// descriptor 1 (where a file system reports a write that failed late, it does so at the
// close), and stops the run as above when that, or any earlier write, failed. Descriptor 1
// itself stays open, so that a harness can run main again in the same process.
void FinishOutput();
