#include "Threads.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The first line of a small file, or an empty text.
bool ReadFirstLine(const char* path, char* text, int size)
{
   std::FILE* f = std::fopen(path, "r");
   if (f == nullptr)
      return false;
   bool read = std::fgets(text, size, f) != nullptr;
   std::fclose(f);
   return read;
}

int Quotient(long long quota, long long period)
{
   if (quota <= 0 || period <= 0)
      return 0;
   long long processors = (quota + period - 1) / period;
   return processors > 1 << 20 ? 1 << 20 : (int)processors;
}

} // namespace

int QuotaProcessors(const char* cpuMax)
{
   if (cpuMax == nullptr || std::strncmp(cpuMax, "max", 3) == 0)
      return 0;
   char* end;
   long long quota = std::strtoll(cpuMax, &end, 10);
   if (end == cpuMax)
      return 0;
   long long period = 100000;
   char* periodEnd;
   long long given = std::strtoll(end, &periodEnd, 10);
   if (periodEnd != end)
      period = given;
   return Quotient(quota, period);
}

int AvailableProcessors()
{
   int processors = 0;
   cpu_set_t set;
   if (sched_getaffinity(0, sizeof(set), &set) == 0)
      processors = CPU_COUNT(&set);
   if (processors <= 0)
      processors = 1;

   char text[128];
   int quota = 0;
   if (ReadFirstLine("/sys/fs/cgroup/cpu.max", text, sizeof(text)))
      quota = QuotaProcessors(text);
   else
   {
      char period[64];
      if (ReadFirstLine("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", text, sizeof(text)) &&
          ReadFirstLine("/sys/fs/cgroup/cpu/cpu.cfs_period_us", period, sizeof(period)))
         quota = Quotient(std::atoll(text), std::atoll(period));
   }
   if (quota > 0 && quota < processors)
      processors = quota;
   return processors;
}
