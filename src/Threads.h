#pragma once

#include <functional>
#include <thread>
#include <vector>

// The number of processors this process may run on: the processors of its affinity mask,
// lowered to a CPU quota of its control group when one is set (cgroup v2 cpu.max or v1
// cpu.cfs_quota_us), and at least 1.
int AvailableProcessors();

// The CPU quota of a cgroup v2 cpu.max text ("max 100000", "150000 100000"), rounded up to
// whole processors; 0 when there is no quota or the text cannot be read.
int QuotaProcessors(const char* cpuMax);

// Threads that work for the thread that starts them (the owner). Start launches up to count
// threads, as many as the system allows: where a limit on memory or processes refuses one,
// the threads that run do the work, and with none the owner does it alone. While they run, a
// fatal error ended on another thread (error, numerror, ..., base/Error) first calls the
// pool's stop function, which must make every worker return soon, and joins them, so that no
// worker runs during the exit-time destructors; a fatal error of a worker itself ends the
// process at once. Pools may run side by side; each worker belongs to one.
class WorkerPool
{
public:
   WorkerPool() = default;
   // Stops (through stop) and joins the threads that still run.
   ~WorkerPool();

   // Starts up to count threads, thread w running work(w), and returns how many started.
   // stop is called, on the owner's thread or during a fatal error, to end the work early.
   int Start(int count, std::function<void(int)> work, std::function<void()> stop);

   // Waits until every thread has returned; the pool can then be started again.
   void Join();

   // Calls stop, then Join.
   void Stop();

   int Size() const { return (int)threads.size(); }

   // True on a thread of some pool.
   static bool OnWorkerThread();

   WorkerPool(const WorkerPool&) = delete;
   WorkerPool& operator=(const WorkerPool&) = delete;

private:
   std::vector<std::thread> threads;
   std::function<void()> stop;
};
