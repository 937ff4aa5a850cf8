// A 32-bit millisecond tick count (Windows' GetTickCount, which every Win32 system has)
// extended to 64 bits: the count wraps to 0 after 2^32 ms, about 49.7 days of uptime, and
// each wrap seen adds 2^32. It must be read at least once per wrap (the program reads its
// clock at every wait), and from one thread at a time.
#pragma once

#include <cstdint>

namespace huzo {

class WrappingTick {
public:
    std::uint64_t Extend(std::uint32_t tick) {
        if (started_ && tick < last_) high_ += std::uint64_t{1} << 32;
        started_ = true;
        last_ = tick;
        return high_ | tick;
    }

private:
    bool started_ = false;
    std::uint32_t last_ = 0;
    std::uint64_t high_ = 0;
};

}  // namespace huzo
