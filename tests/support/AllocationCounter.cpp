#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace testsupport
{
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};
std::atomic<long> freeCount{0};
std::atomic<std::thread::id> countingThread{};
CodeRange moduleCode, programCode;
} // namespace testsupport

// With glibc and no sanitizer, malloc, calloc, realloc and free are replaced as well, so that
// what JUCE's containers take straight from malloc is counted too. The replacements hand on to
// glibc's own allocator, which every other entry point (memalign and the like) also uses.
#if HALVANE_COUNTS_MALLOC
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}
#endif

// Every form of the global operator new and delete is replaced, so that whatever the library
// allocates with (std::stable_sort asks for nothrow memory, for one; an over-aligned type the
// aligned form) is counted and returned through the same allocator.
namespace
{
bool counting() noexcept
{
    return testsupport::countingAllocations.load (std::memory_order_relaxed) &&
           testsupport::countingThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void attribute (const void* caller) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t> (caller);
    for (auto* range : {&testsupport::moduleCode, &testsupport::programCode})
        if (address >= range->low.load (std::memory_order_relaxed) &&
            address < range->high.load (std::memory_order_relaxed))
            range->calls.fetch_add (1, std::memory_order_relaxed);
}

void countAllocation (const void* caller) noexcept
{
    if (! counting())
        return;
    testsupport::allocationCount.fetch_add (1, std::memory_order_relaxed);
    attribute (caller);
}

void countFree (void* p, const void* caller) noexcept
{
    if (p == nullptr || ! counting())
        return;
    testsupport::freeCount.fetch_add (1, std::memory_order_relaxed);
    attribute (caller);
}

#if HALVANE_COUNTS_MALLOC
void* rawAllocation (std::size_t size) noexcept { return __libc_malloc (size); }
void* rawAlignedAllocation (std::size_t align, std::size_t size) noexcept { return __libc_memalign (align, size); }
void rawFree (void* p) noexcept { __libc_free (p); }
#else
void* rawAllocation (std::size_t size) noexcept { return std::malloc (size); }
void* rawAlignedAllocation (std::size_t align, std::size_t size) noexcept
{
    return std::aligned_alloc (align, (size + align - 1) / align * align);
}
void rawFree (void* p) noexcept { std::free (p); }
#endif

void* countedAllocation (std::size_t size, const void* caller) noexcept
{
    countAllocation (caller);
    return rawAllocation (size == 0 ? 1 : size);
}

void* countedAlignedAllocation (std::size_t size, std::align_val_t alignment, const void* caller) noexcept
{
    countAllocation (caller);
    return rawAlignedAllocation (std::max (static_cast<std::size_t> (alignment), sizeof (void*)),
                                 std::max<std::size_t> (size, 1));
}

void countedFree (void* p, const void* caller) noexcept
{
    countFree (p, caller);
    rawFree (p);
}
} // namespace

// The replacements stay visible outside the program even though it is built with hidden
// visibility: a module the program loads binds to them only if they are exported.
#pragma GCC visibility push(default)

void* operator new (std::size_t size)
{
    if (void* p = countedAllocation (size, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (void* p = countedAllocation (size, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation (size, __builtin_return_address (0));
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation (size, __builtin_return_address (0));
}

void operator delete (void* p) noexcept { countedFree (p, __builtin_return_address (0)); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p, __builtin_return_address (0)); }
void operator delete (void* p, const std::nothrow_t&) noexcept { countedFree (p, __builtin_return_address (0)); }
void operator delete[] (void* p) noexcept { countedFree (p, __builtin_return_address (0)); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p, __builtin_return_address (0)); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { countedFree (p, __builtin_return_address (0)); }

void* operator new (std::size_t size, std::align_val_t a)
{
    if (void* p = countedAlignedAllocation (size, a, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t a)
{
    if (void* p = countedAlignedAllocation (size, a, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return countedAlignedAllocation (size, a, __builtin_return_address (0));
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return countedAlignedAllocation (size, a, __builtin_return_address (0));
}

void operator delete (void* p, std::align_val_t) noexcept { countedFree (p, __builtin_return_address (0)); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    countedFree (p, __builtin_return_address (0));
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    countedFree (p, __builtin_return_address (0));
}
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p, __builtin_return_address (0)); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    countedFree (p, __builtin_return_address (0));
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    countedFree (p, __builtin_return_address (0));
}

#if HALVANE_COUNTS_MALLOC
extern "C"
{
    void* malloc (std::size_t size)
    {
        countAllocation (__builtin_return_address (0));
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation (__builtin_return_address (0));
        return __libc_calloc (count, size);
    }

    // Counted as an allocation whenever it may move or grow the block; as a free when it only frees.
    void* realloc (void* p, std::size_t size)
    {
        if (p != nullptr && size == 0)
            countFree (p, __builtin_return_address (0));
        else
            countAllocation (__builtin_return_address (0));
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        countFree (p, __builtin_return_address (0));
        __libc_free (p);
    }
}
#endif

#pragma GCC visibility pop
