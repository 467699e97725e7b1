#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace testsupport
{
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};
} // namespace testsupport

// Every form of the global operator new and delete is replaced, so that whatever the library
// allocates with (std::stable_sort asks for nothrow memory, for one) is counted and returned
// through the same malloc and free.
namespace
{
void* countedAllocation (std::size_t size) noexcept
{
    if (testsupport::countingAllocations.load (std::memory_order_relaxed))
        testsupport::allocationCount.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}
} // namespace

void* operator new (std::size_t size)
{
    if (void* p = countedAllocation (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (void* p = countedAllocation (size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation (size); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
