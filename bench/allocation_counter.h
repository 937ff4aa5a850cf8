// Counts every heap allocation of this process (each form of operator new), so that a
// benchmark can report allocations per command.
#pragma once

#include <cstdint>

namespace huzo::bench {

// operator new calls so far, in every thread.
std::uint64_t Allocations();

}  // namespace huzo::bench
