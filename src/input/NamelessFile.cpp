/*
 * Opens an unnamed scratch file and moves whole byte ranges in and out of it at explicit offsets,
 * so the descriptor's own file position plays no part. Both transfer loops retry after a signal
 * and carry on after a short transfer.
 */
#include "input/NamelessFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Error.h"

int OpenNamelessFile(bool fatal)
{
   const char* folder = std::getenv("TMPDIR");
   if (folder == nullptr || folder[0] == 0)
      folder = "/tmp";
   int fd = -1;
#ifdef O_TMPFILE
   fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
   // Also reached when the system knows O_TMPFILE but the folder's file system refuses it. The
   // file unlinked below lives on until its descriptor is closed.
   if (fd < 0)
   {
      std::string path = std::string(folder) + "/tarnwick-XXXXXX";
      fd = mkstemp(&path[0]);
      if (fd >= 0)
         unlink(path.c_str());
   }
   if (fd < 0 && fatal)
      error("The temporary file of the dosages cannot be created in %s (%s)\n", folder,
            std::strerror(errno));
   return fd;
}

int TryWriteWhole(int fd, const void* data, size_t size, off_t offset)
{
   const char* from = static_cast<const char*>(data);
   while (size > 0)
   {
      ssize_t written = pwrite(fd, from, size, offset);
      if (written < 0 && errno == EINTR)
         continue;
      // A write of 0 bytes sets no errno; taking it as a full disk also keeps the loop from
      // spinning.
      if (written <= 0)
         return written < 0 ? errno : ENOSPC;
      from += written;
      size -= (size_t)written;
      offset += written;
   }
   return 0;
}

void WriteWhole(int fd, const void* data, size_t size, off_t offset, const char* what)
{
   int failure = TryWriteWhole(fd, data, size, offset);
   if (failure != 0)
      error("The temporary file of %s cannot be written (%s)\n", what, std::strerror(failure));
}

void ReadWhole(int fd, void* data, size_t size, off_t offset, const char* what)
{
   char* to = static_cast<char*>(data);
   while (size > 0)
   {
      ssize_t got = pread(fd, to, size, offset);
      if (got < 0 && errno == EINTR)
         continue;
      // At the end of the file pread returns 0 and leaves errno alone, hence the separate text.
      if (got <= 0)
         error("The temporary file of %s cannot be read (%s)\n", what,
               got < 0 ? std::strerror(errno) : "it ends early");
      to += got;
      size -= (size_t)got;
      offset += got;
   }
}
