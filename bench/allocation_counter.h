// Counts every heap allocation made through operator new in a program that links
// allocation_counter.cpp, for benchmarks that show allocations per iteration.
#pragma once

#include <cstdint>

namespace bench {

uint64_t AllocationCount();

}  // namespace bench
