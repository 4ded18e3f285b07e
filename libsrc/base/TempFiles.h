#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Files that exist only while the process runs: an output written under a temporary name
// until it is complete (PendingFile), or a scratch file. Their names are kept in a registry,
// and every ending the process can see removes them: exit (so every fatal error), the end of
// the report stream (base/Output), and the signals SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU
// and SIGXFSZ. For those the handler removes the files, restores the default action and
// raises the signal again, so that the exit status still tells the signal. A signal that was
// ignored when the first file was registered (nohup, a background job) stays ignored, and
// one that has a handler of its own keeps it. Only the process that registered a file
// removes it: a forked child that exits leaves its parent's files alone.

// Registers path, a file this process has just created, for removal. On the first call
// installs the signal handlers and the exit handler. Returns false, registering nothing, when
// the registry already holds 1024 names over the life of the process.
bool AddTempFile(const std::string& path);

// Forgets path (the caller renamed or removed it); nothing happens for a name not registered.
void DropTempFile(const std::string& path);

// The text (a whole line, which must outlive the process's use of it: it is never copied)
// that the handler of signal writes to standard error before it removes the files and ends
// the process; null for none. Installs the handlers as AddTempFile does, so that the text is
// written even when no file is registered.
void SetSignalMessage(int signal, const char* message);

// Removes every file this process registered and forgets them. Async-signal-safe: it only
// reads the registry and calls unlink.
void RemoveTempFiles();

// An output file made whole or not at all: written under a temporary name in the folder of
// its final name and renamed over the final name only by Commit, so that a file of that name
// from an earlier run stays as it is until the new one is complete, and a run that ends any
// other way leaves neither a part-written file under the final name nor the temporary one.
// Also serves as a scratch file: Discard removes it.
class PendingFile
{
 public:
   PendingFile() = default;
   // Discards a file that was not committed.
   ~PendingFile();
   PendingFile(const PendingFile&) = delete;
   PendingFile& operator=(const PendingFile&) = delete;

   // Creates FINAL.tmp-PID (or FINAL.tmp-PID-N when that name is taken; never a file that is
   // there already) with the mode the umask gives, registers it and opens a stream on it with
   // a 64 KiB buffer. Returns 0, or the errno of the failure (nothing is left behind then).
   int Create(const std::string& finalPath);

   // The stream to write to; null before Create and after Commit or Discard.
   std::FILE* Stream() const { return file; }

   // Flushes, waits until the data is on disk, closes the file and renames it over the final
   // name. Returns 0, or the errno of the first failure (EIO when the stream gives none), in
   // which case the temporary file is removed and the final name left as it was. Does nothing
   // (returns 0) when no file is open.
   int Commit();

   // Closes and removes the temporary file; does nothing when no file is open.
   void Discard();

   // The temporary name; empty before Create.
   const std::string& TemporaryPath() const { return temporary; }

 private:
   std::FILE* file = nullptr;
   std::string finalPath;
   std::string temporary;
   std::vector<char> buffer; // the stream's; outlives it
};
