#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

// Hands items numbered 0, 1, 2, ... from the threads that make them, in any order, to one
// thread that takes them strictly in order. A maker waits while its item is `window` or more
// ahead of the next one to be taken, so that the items held stay bounded.
template <class T> class OrderedQueue
{
public:
   explicit OrderedQueue(int window) : window(window < 1 ? 1 : window) {}

   // Waits until item `index` may be made; false when the queue was stopped.
   bool WaitForRoom(int index)
   {
      std::unique_lock<std::mutex> lock(mutex);
      room.wait(lock, [&] { return stopped || index < next + window; });
      return !stopped;
   }

   void Put(int index, T&& item)
   {
      {
         std::lock_guard<std::mutex> lock(mutex);
         items.emplace(index, std::move(item));
      }
      arrived.notify_all();
   }

   // Sets the number of items there will be, once it is known.
   void SetTotal(int count)
   {
      {
         std::lock_guard<std::mutex> lock(mutex);
         if (total < 0 || count < total)
            total = count;
      }
      arrived.notify_all();
   }

   // Waits for the next item in order and moves it into item; false when there is none left
   // or the queue was stopped.
   bool Take(T& item)
   {
      std::unique_lock<std::mutex> lock(mutex);
      arrived.wait(lock, [&] {
         return stopped || items.count(next) != 0 || (total >= 0 && next >= total);
      });
      auto found = items.find(next);
      if (stopped || found == items.end())
         return false;
      item = std::move(found->second);
      items.erase(found);
      next++;
      lock.unlock();
      room.notify_all();
      return true;
   }

   // True once Stop was called.
   bool Stopped()
   {
      std::lock_guard<std::mutex> lock(mutex);
      return stopped;
   }

   // Wakes every waiting thread; from now on nothing waits.
   void Stop()
   {
      {
         std::lock_guard<std::mutex> lock(mutex);
         stopped = true;
      }
      room.notify_all();
      arrived.notify_all();
   }

private:
   const int window;
   std::mutex mutex;
   std::condition_variable room, arrived;
   std::map<int, T> items;
   int next = 0;
   int total = -1;
   bool stopped = false;
};
