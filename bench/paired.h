// What the transfer benchmarks share: timing a run by the moment its
// received file reaches its full size (so a protocol's closing wait is not
// timed), and the median over paired rounds.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds from start until path has size bytes (0 when it never did).
struct Watch {
    std::atomic<bool> quit{false};
    double seconds = 0;
    std::thread t;
    Watch(const std::string &path, long size, Clock::time_point start)
        : t([this, path, size, start] {
              struct stat st;
              while (!quit) {
                  if (stat(path.c_str(), &st) == 0 && st.st_size == size) {
                      seconds = std::chrono::duration<double>(Clock::now() - start).count();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    double done(int waitSeconds)
    {
        for (int i = 0; i < waitSeconds * 100 && seconds == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        quit = true;
        t.join();
        return seconds;
    }
};

// 0 when no round finished.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace bench
