#include <chrono>
#include <cstdio>

// Run sequence of the program; the role files do the work.
int main(int argc, char** argv)
{
   (void)argc;
   (void)argv;
   std::setvbuf(stdout, nullptr, _IONBF, 0);
   std::setvbuf(stderr, nullptr, _IONBF, 0);

   // Wall-clock time: on Linux clock() counts processor time.
   auto start = std::chrono::steady_clock::now();

   std::printf("tarnwick 1.0.19 -- Disease-snp Association Tests with Imputed Dosages\n"
               "(c) tarnwick developers; results come with no warranty\n\n");

   auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
   std::printf("\nAnalysis took %d seconds\n\n", (int)seconds);
   return 0;
}
