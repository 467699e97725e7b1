#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace testsupport
{
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};
std::atomic<long> freeCount{0};
} // namespace testsupport

// Every form of the global operator new and delete is replaced, so that whatever the library
// allocates with (std::stable_sort asks for nothrow memory, for one; an over-aligned type the
// aligned form) is counted and returned through the same allocator.
namespace
{
void* countedAllocation (std::size_t size) noexcept
{
    if (testsupport::countingAllocations.load (std::memory_order_relaxed))
        testsupport::allocationCount.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}

void* countedAlignedAllocation (std::size_t size, std::align_val_t alignment) noexcept
{
    if (testsupport::countingAllocations.load (std::memory_order_relaxed))
        testsupport::allocationCount.fetch_add (1, std::memory_order_relaxed);
    const auto align = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
    return std::aligned_alloc (align, (std::max<std::size_t> (size, 1) + align - 1) / align * align);
}

void countedFree (void* p) noexcept
{
    if (p != nullptr && testsupport::countingAllocations.load (std::memory_order_relaxed))
        testsupport::freeCount.fetch_add (1, std::memory_order_relaxed);
    std::free (p);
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

void operator delete (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { countedFree (p); }

void* operator new (std::size_t size, std::align_val_t a)
{
    if (void* p = countedAlignedAllocation (size, a))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t a)
{
    if (void* p = countedAlignedAllocation (size, a))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return countedAlignedAllocation (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return countedAlignedAllocation (size, a);
}

void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }
