#include "base/TempFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"

namespace
{

std::set<std::string> Listing(const ScratchDir& dir)
{
   std::set<std::string> names;
   for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
      names.insert(entry.path().filename().string());
   return names;
}

// Makes a pending file beside final with text in it, left uncommitted.
void Pending(PendingFile& file, const std::string& finalPath, const char* text)
{
   if (file.Create(finalPath) != 0)
      std::exit(3);
   std::fputs(text, file.Stream());
   std::fflush(file.Stream());
}

} // namespace

TEST(TempFiles, CommitReplacesTheFinalFileWhichStaysUntilThen)
{
   ScratchDir dir;
   const std::string target = dir.Write("out.tsv", "earlier\n");
   PendingFile file;
   ASSERT_EQ(file.Create(target), 0);
   EXPECT_EQ(file.TemporaryPath(), target + ".tmp-" + std::to_string(getpid()));
   std::fputs("new\n", file.Stream());
   EXPECT_EQ(ReadWholeFile(target), "earlier\n");
   EXPECT_EQ(Listing(dir).size(), 2u);

   EXPECT_EQ(file.Commit(), 0);
   EXPECT_EQ(file.Stream(), nullptr);
   EXPECT_EQ(ReadWholeFile(target), "new\n");
   EXPECT_EQ(Listing(dir), std::set<std::string>{"out.tsv"});
   EXPECT_EQ(file.Commit(), 0); // nothing open: nothing to do
}

TEST(TempFiles, TakesAnotherNameWhenTheTemporaryOneExists)
{
   ScratchDir dir;
   const std::string target = dir.File("out.tsv");
   const std::string taken = target + ".tmp-" + std::to_string(getpid());
   WriteFile(taken, "someone else's\n");
   PendingFile file;
   ASSERT_EQ(file.Create(target), 0);
   EXPECT_EQ(file.TemporaryPath(), taken + "-1");
   file.Discard();
   EXPECT_EQ(ReadWholeFile(taken), "someone else's\n");
   EXPECT_EQ(Listing(dir), std::set<std::string>{"out.tsv.tmp-" + std::to_string(getpid())});
}

TEST(TempFiles, DiscardAndTheDestructorRemoveTheTemporaryFile)
{
   ScratchDir dir;
   {
      PendingFile kept;
      Pending(kept, dir.File("a.tsv"), "a\n");
      PendingFile dropped;
      Pending(dropped, dir.File("b.tsv"), "b\n");
      dropped.Discard();
      EXPECT_EQ(Listing(dir).size(), 1u);
   }
   EXPECT_TRUE(Listing(dir).empty());
}

TEST(TempFiles, CreateAndCommitReportTheSystemsReason)
{
   ScratchDir dir;
   PendingFile file;
   EXPECT_EQ(file.Create(dir.File("missing/out.tsv")), ENOENT);
   EXPECT_EQ(file.Stream(), nullptr);
   // A folder in the way of the final name shows at the rename; the temporary file goes.
   std::filesystem::create_directory(dir.File("folder"));
   std::filesystem::create_directory(dir.File("folder/inside"));
   ASSERT_EQ(file.Create(dir.File("folder")), 0);
   EXPECT_EQ(file.Commit(), EISDIR);
   EXPECT_EQ(Listing(dir), std::set<std::string>{"folder"});
}

// Every ending the process can see removes what is pending: exit, and each of the signals,
// which then still end the process (the handler raises them again).
TEST(TempFiles, EveryEndingRemovesThePendingFiles)
{
   // A fresh process for each case, so that the handlers are installed in it.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Case
   {
      const char* title;
      int signal; // 0: exit
   };
   const Case cases[] = {{"exit", 0},
                         {"SIGINT", SIGINT},
                         {"SIGTERM", SIGTERM},
                         {"SIGHUP", SIGHUP},
                         {"SIGPIPE", SIGPIPE},
                         {"SIGBUS", SIGBUS}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      ScratchDir dir;
      const std::string target = dir.Write("out.tsv", "earlier\n");
      auto run = [&]
      {
         if (c.signal != 0)
            std::signal(c.signal, SIG_DFL);
         PendingFile file;
         Pending(file, target, "new\n");
         PendingFile scratch;
         Pending(scratch, dir.File("spill"), "spill\n");
         if (c.signal != 0)
            kill(getpid(), c.signal);
         else
            std::exit(7);
         std::exit(5);
      };
      if (c.signal != 0)
         EXPECT_EXIT(run(), ::testing::KilledBySignal(c.signal), "");
      else
         EXPECT_EXIT(run(), ::testing::ExitedWithCode(7), "");
      EXPECT_EQ(Listing(dir), std::set<std::string>{"out.tsv"});
      EXPECT_EQ(ReadWholeFile(target), "earlier\n");
   }
}

// A signal that was ignored stays ignored (nohup); exit removes the files later.
TEST(TempFiles, IgnoredSignalStaysIgnored)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   ScratchDir dir;
   EXPECT_EXIT(
       {
          std::signal(SIGHUP, SIG_IGN);
          PendingFile file;
          Pending(file, dir.File("out.tsv"), "new\n");
          kill(getpid(), SIGHUP);
          std::exit(6);
       },
       ::testing::ExitedWithCode(6), "");
   EXPECT_TRUE(Listing(dir).empty());
}

// A mapped file cut short while it is read raises SIGBUS: the text set for it is written to
// standard error before the files are removed and the process ends with the signal; with
// the text taken back, nothing is written.
TEST(TempFiles, SignalMessageComesBeforeTheSignalsEnd)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   for (bool withText : {true, false})
   {
      SCOPED_TRACE(withText ? "with the text" : "without");
      ScratchDir dir;
      const std::string mapped = dir.Write("mapped.txt", std::string(8192, 'x'));
      const std::string target = dir.File("out.tsv");
      EXPECT_EXIT(
          {
             std::signal(SIGBUS, SIG_DFL);
             PendingFile file;
             Pending(file, target, "new\n");
             SetSignalMessage(SIGBUS, "tarnwick: the mapped file was cut short\n");
             if (!withText)
                SetSignalMessage(SIGBUS, nullptr);
             int fd = open(mapped.c_str(), O_RDWR);
             void* memory = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
             if (fd < 0 || memory == MAP_FAILED || ftruncate(fd, 0) != 0)
                std::exit(3);
             volatile char c = static_cast<const char*>(memory)[4096];
             (void)c;
             std::exit(4);
          },
          ::testing::KilledBySignal(SIGBUS),
          withText ? "^tarnwick: the mapped file was cut short\n$" : "^$");
      EXPECT_EQ(Listing(dir), std::set<std::string>{"mapped.txt"});
   }
}

// A registered name of this process is removed at exit; one forgotten again is not.
TEST(TempFiles, RegistryRemovesOnlyWhatIsStillRegistered)
{
   ScratchDir dir;
   const std::string kept = dir.Write("kept", "x");
   const std::string removed = dir.Write("removed", "x");
   EXPECT_EXIT(
       {
          AddTempFile(kept);
          AddTempFile(removed);
          DropTempFile(kept);
          std::exit(0);
       },
       ::testing::ExitedWithCode(0), "");
   EXPECT_EQ(Listing(dir), std::set<std::string>{"kept"});
}
