// src/platform/rtl/Stopwatch.h
//
// Milliseconds since construction, on the monotonic clock, for the timing lines
// and counters of database work.
#pragma once
#include <chrono>

namespace kv {

class Stopwatch {
public:
    int Milliseconds() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fStart)
                .count());
    }

private:
    std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
};

}  // namespace kv
