/*
 * Draws a single status line in place with elapsed and estimated remaining time. The constructor
 * draws it at zero, Update redraws it when enough time has passed, and Finish or the destructor
 * clears it. Whether it appears is decided once per process and shared through an atomic.
 */
#include "output/Progress.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "base/Error.h"

namespace
{

// The smallest time between two drawings: at most four a second.
const double redrawInterval = 0.25;

// -1 undecided, 0 hidden, 1 shown.
std::atomic<int> decision{-1};

double SteadySeconds()
{
   using namespace std::chrono;
   return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// m:ss, or h:mm:ss from an hour on, of whole seconds.
std::string Duration(double seconds)
{
   // Negative times count as 0. As an example, 3725 seconds give 1:02:05.
   long total = seconds > 0 ? (long)seconds : 0;
   char text[32];
   if (total >= 3600)
      std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                    total % 60);
   else
      std::snprintf(text, sizeof(text), "%ld:%02ld", total / 60, total % 60);
   return text;
}

} // namespace

Progress::Progress(const char* status, int markers)
   : Progress(status, markers, Shown(), SteadySeconds)
{
}

Progress::Progress(const char* status, int markers, bool shown, Clock clock)
   : status(status), markers(markers), shown(shown && markers > 0), clock(clock)
{
   // The parameter hides the member of the same name, and only the member includes the test for
   // markers.
   if (!this->shown)
      return;
   start = clock();
   Draw(start, 0);
}

Progress::~Progress()
{
   Finish();
}

void Progress::Update(int done)
{
   if (!shown)
      return;
   double now = clock();
   if (now - lastDrawn >= redrawInterval)
      Draw(now, done);
}

void Progress::Finish()
{
   if (!shown)
      return;
   // Makes a second call harmless, so the destructor may follow an explicit Finish.
   shown = false;
   clearInPlace();
}

void Progress::Draw(double now, int done)
{
   lastDrawn = now;
   noteInPlace("%s", Line(status.c_str(), done, markers, now - start).c_str());
}

std::string Progress::Line(const char* status, int done, int markers, double elapsed)
{
   int percent = markers > 0 ? (int)(100.0 * done / markers) : 0;
   char counts[96];
   std::snprintf(counts, sizeof(counts), ": %d of %d markers (%d%%), ", done, markers, percent);
   std::string line = status;
   line += counts;
   line += Duration(elapsed) + " elapsed";
   // Assumes a steady pace: 25 of 100 markers in 10 seconds leave 10 * 75 / 25 = 30 seconds. With
   // none done there is no rate and no division.
   if (done > 0)
      line += ", " + Duration(elapsed * (markers - done) / done) + " left";
   return line;
}

bool Progress::Shown()
{
   int shown = decision.load();
   if (shown < 0)
   {
      // When another thread decides first, the failed exchange loads its decision into shown.
      int wanted = Wanted(STDOUT_FILENO, STDERR_FILENO) ? 1 : 0;
      // The first decision stands, also when two threads decide at once.
      if (!decision.compare_exchange_strong(shown, wanted))
         return shown == 1;
      shown = wanted;
   }
   return shown == 1;
}

void Progress::SetShown(bool shown)
{
   decision.store(shown ? 1 : 0);
}

bool Progress::Wanted(int outFd, int errFd)
{
   if (!isatty(errFd))
      return false;
   if (!isatty(outFd))
      return true;
   // Both are terminals: the same terminal is the same device, whatever name opened it.
   struct stat out, err;
   if (fstat(outFd, &out) != 0 || fstat(errFd, &err) != 0)
      return false;
   // On one shared terminal the line would mix with standard output, so it is hidden.
   return out.st_rdev != err.st_rdev;
}
