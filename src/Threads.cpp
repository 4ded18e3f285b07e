#include "Threads.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "base/Error.h"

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

namespace
{

// The pools with running threads, for a fatal error that must stop them. The list is never
// freed, so that a fatal error met by an exit handler still finds it.
std::mutex poolsMutex;
std::vector<WorkerPool*>& runningPools = *new std::vector<WorkerPool*>;
thread_local bool workerThread = false;

// The stop hook of base/Error: stops and joins every running pool, newest first; refuses on a
// worker thread, which cannot wait for itself.
bool StopRunningPools()
{
   if (workerThread)
      return false;
   for (;;)
   {
      WorkerPool* pool;
      {
         std::lock_guard<std::mutex> lock(poolsMutex);
         if (runningPools.empty())
            return true;
         pool = runningPools.back();
      }
      pool->Stop();
   }
}

void Register(WorkerPool* pool)
{
   std::lock_guard<std::mutex> lock(poolsMutex);
   runningPools.push_back(pool);
   SetStopHook(StopRunningPools);
}

void Unregister(WorkerPool* pool)
{
   std::lock_guard<std::mutex> lock(poolsMutex);
   runningPools.erase(std::remove(runningPools.begin(), runningPools.end(), pool),
                      runningPools.end());
}

} // namespace

WorkerPool::~WorkerPool()
{
   if (!threads.empty())
      Stop();
}

bool WorkerPool::OnWorkerThread()
{
   return workerThread;
}

int WorkerPool::Start(int count, std::function<void(int)> work, std::function<void()> stopWork)
{
   stop = std::move(stopWork);
   auto run = [work](int w) {
      workerThread = true;
      work(w);
   };
   // Listed before the first thread starts: a worker's fatal error may come at once.
   Register(this);
   for (int w = 0; w < count; w++)
   {
      try
      {
         threads.emplace_back(run, w);
      }
      catch (const std::system_error&)
      {
         break;
      }
   }
   if (threads.empty())
      Unregister(this);
   return (int)threads.size();
}

void WorkerPool::Join()
{
   for (std::thread& t : threads)
      t.join();
   threads.clear();
   Unregister(this);
}

void WorkerPool::Stop()
{
   if (stop)
      stop();
   Join();
}
