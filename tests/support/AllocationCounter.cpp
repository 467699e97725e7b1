#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace testsupport
{
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};
} // namespace testsupport

void* operator new (std::size_t size)
{
    if (testsupport::countingAllocations.load (std::memory_order_relaxed))
        testsupport::allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
