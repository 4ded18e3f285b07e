#pragma once

#include <string>

// The progress of one affection status on standard error, for a person watching a long run:
// "<status>: <done> of <all> markers (<percent>%), <elapsed> elapsed, <left> left", drawn in
// place (noteInPlace, base/Error) when the status starts, redrawn at most four times a
// second, and cleared by Finish. It is shown only when standard error is a terminal and
// standard output is not that same terminal: rows streaming onto the same screen would break
// the line. The decision is made once per run (Progress::Shown); when nothing is shown every
// call returns at once.
class Progress
{
public:
   // A steady clock in seconds.
   typedef double (*Clock)();

   // Starts the display for status over markers markers, shown as Shown() decides.
   Progress(const char* status, int markers);

   // The same with the decision and the clock given: for tests.
   Progress(const char* status, int markers, bool shown, Clock clock);

   // Finishes the display.
   ~Progress();

   // Tells that done markers are finished. Redraws the line when a quarter of a second or more
   // has passed since it was last drawn; otherwise only reads the clock.
   void Update(int done);

   // Clears the line; later calls of Update and Finish do nothing.
   void Finish();

   // The text of the line after done of markers markers in elapsed seconds ("tarnwick: " is
   // not part of it). The time left, elapsed * (markers - done) / done, is left out while no
   // marker is done. Times read m:ss, or h:mm:ss from an hour on.
   static std::string Line(const char* status, int done, int markers, double elapsed);

   // Whether this run shows progress: decided on the first call from the descriptors 1 and 2
   // of the process (Wanted), unless SetShown decided before.
   static bool Shown();

   // Fixes the decision of Shown (for tests).
   static void SetShown(bool shown);

   // The rule: errFd is a terminal, and outFd is not a terminal or another terminal.
   static bool Wanted(int outFd, int errFd);

   Progress(const Progress&) = delete;
   Progress& operator=(const Progress&) = delete;

private:
   void Draw(double now, int done);

   std::string status;
   int markers;
   bool shown;
   Clock clock;
   double start = 0;
   double lastDrawn = 0;
};
