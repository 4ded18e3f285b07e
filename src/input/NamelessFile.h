#pragma once

#include <cstddef>
#include <sys/types.h>

// A temporary file in TMPDIR (or /tmp) that has no name: created without one where the system
// can (O_TMPFILE), else removed right after it is made, so that no ending of the program (a
// signal or a crash included) leaves it behind. Fatal (through error()) when it cannot be
// made, unless fatal is false: then -1, with errno set.
int OpenNamelessFile(bool fatal = true);

// Writes or reads size bytes at offset, whole; fatal (through error()) when the file cannot
// be written or read, the message naming what (e.g. "the dosages").
void WriteWhole(int fd, const void* data, size_t size, off_t offset, const char* what);

// The same write, not fatal: returns 0 when it is done, else the errno of the failure.
int TryWriteWhole(int fd, const void* data, size_t size, off_t offset);
void ReadWhole(int fd, void* data, size_t size, off_t offset, const char* what);
