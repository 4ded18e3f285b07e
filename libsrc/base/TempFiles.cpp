#include "base/TempFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// The registry. A signal handler may read it at any moment, on any thread, so an entry is
// never rewritten once it is published: its name is copied once, before the count of
// entries covers it, and a forgotten entry is only marked dead (and revived when the same
// name is registered again). The copies are never freed, so that a handler never reads
// freed memory; 1024 entries are far more than the outputs of one run.
const int capacity = 1024;

struct Entry
{
   const char* path = nullptr;
   pid_t owner = 0;
   std::atomic<bool> live{false};
};

Entry entries[capacity];
std::atomic<int> entryCount{0};
std::mutex registryLock; // serialises AddTempFile and DropTempFile; the handler takes none

// The signals that end a process by default and that a user, a batch system or a pipe send;
// SIGXCPU and SIGXFSZ for the limits of processor time and file size; SIGBUS for a mapped
// input file that another process cuts short while it is read.
const int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGXFSZ, SIGBUS};

// What the handler writes to standard error before it ends the process, per signal.
std::atomic<const char*> signalMessages[NSIG];

extern "C" void RemoveAndRaise(int signal)
{
   int saved = errno;
   const char* message = signal > 0 && signal < NSIG ? signalMessages[signal].load() : nullptr;
   if (message != nullptr)
   {
      ssize_t written = write(STDERR_FILENO, message, std::strlen(message));
      (void)written;
   }
   RemoveTempFiles();
   errno = saved;
   // SA_RESETHAND restored the default action and SA_NODEFER leaves the signal unblocked,
   // so this ends the process with the signal.
   raise(signal);
}

// Installs the handler for the signals whose action is still the default one.
void InstallHandlers()
{
   for (int signal : handledSignals)
   {
      struct sigaction current;
      if (sigaction(signal, nullptr, &current) != 0)
         continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
         continue;
      struct sigaction action;
      std::memset(&action, 0, sizeof(action));
      action.sa_handler = RemoveAndRaise;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigaction(signal, &action, nullptr);
   }
}

void RemoveAtExit()
{
   RemoveTempFiles();
}

// The exit and signal handlers, installed once; under registryLock.
void Prepare()
{
   static bool prepared = false;
   if (!prepared)
   {
      prepared = true;
      std::atexit(RemoveAtExit);
      // A fatal error on a worker thread, and one of memory, end the process through
      // quick_exit.
      std::at_quick_exit(RemoveAtExit);
      InstallHandlers();
   }
}

} // namespace

void SetSignalMessage(int signal, const char* message)
{
   std::lock_guard<std::mutex> guard(registryLock);
   Prepare();
   if (signal > 0 && signal < NSIG)
      signalMessages[signal].store(message);
}

bool AddTempFile(const std::string& path)
{
   std::lock_guard<std::mutex> guard(registryLock);
   Prepare();
   const pid_t self = getpid();
   const int count = entryCount.load(std::memory_order_acquire);
   for (int i = 0; i < count; i++)
      if (entries[i].owner == self && path == entries[i].path)
      {
         entries[i].live.store(true);
         return true;
      }
   if (count == capacity)
      return false;
   char* copy = static_cast<char*>(std::malloc(path.size() + 1));
   if (copy == nullptr)
      return false;
   std::memcpy(copy, path.c_str(), path.size() + 1);
   entries[count].path = copy;
   entries[count].owner = self;
   entries[count].live.store(true);
   entryCount.store(count + 1, std::memory_order_release);
   return true;
}

void DropTempFile(const std::string& path)
{
   std::lock_guard<std::mutex> guard(registryLock);
   const int count = entryCount.load(std::memory_order_acquire);
   for (int i = 0; i < count; i++)
      if (path == entries[i].path)
         entries[i].live.store(false);
}

void RemoveTempFiles()
{
   const pid_t self = getpid();
   const int count = entryCount.load(std::memory_order_acquire);
   for (int i = 0; i < count; i++)
      if (entries[i].owner == self && entries[i].live.exchange(false))
         unlink(entries[i].path);
}

PendingFile::~PendingFile()
{
   Discard();
}

int PendingFile::Create(const std::string& name)
{
   Discard();
   finalPath = name;

   // A name of this process in the same folder, so that the rename stays within one file
   // system; O_EXCL never takes over a file that is there already.
   const std::string base = finalPath + ".tmp-" + std::to_string(getpid());
   int fd = -1;
   for (int attempt = 0; fd < 0; attempt++)
   {
      temporary = attempt == 0 ? base : base + "-" + std::to_string(attempt);
      fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt == 99))
      {
         int code = errno;
         temporary.clear();
         return code;
      }
   }
   AddTempFile(temporary);

   file = fdopen(fd, "w");
   if (file == nullptr)
   {
      int code = errno;
      close(fd);
      unlink(temporary.c_str());
      DropTempFile(temporary);
      return code != 0 ? code : EIO;
   }
   // glibc ignores the size unless it is given the buffer.
   buffer.resize(1 << 16);
   std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
   return 0;
}

int PendingFile::Commit()
{
   if (file == nullptr)
      return 0;
   int code = 0;
   errno = 0;
   if (std::fflush(file) != 0 || std::ferror(file))
      code = errno != 0 ? errno : EIO;
   // On disk before the name says complete; a file system without fsync for the file
   // (EINVAL, EROFS) has nothing to wait for.
   if (code == 0 && fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS)
      code = errno;
   std::FILE* closing = file;
   file = nullptr;
   errno = 0;
   if (std::fclose(closing) != 0 && code == 0)
      code = errno != 0 ? errno : EIO;
   if (code == 0 && std::rename(temporary.c_str(), finalPath.c_str()) != 0)
      code = errno;
   if (code != 0)
      unlink(temporary.c_str());
   DropTempFile(temporary);
   return code;
}

void PendingFile::Discard()
{
   if (file == nullptr)
      return;
   std::fclose(file);
   file = nullptr;
   unlink(temporary.c_str());
   DropTempFile(temporary);
}
