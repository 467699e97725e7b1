#pragma once

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define HALVANE_HAS_MXCSR 1
#else
#define HALVANE_HAS_MXCSR 0
#endif

// Flushes denormal results to zero and treats denormal inputs as zero for its lifetime, as
// the plug-in's audio thread does. Tests and benchmarks of the preview sound use it so that
// they run the same arithmetic as the audio thread (the plug-in itself uses the framework's
// equivalent). On processors without an MXCSR register it does nothing.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if HALVANE_HAS_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr (saved | flushToZero | denormalsAreZero);
#endif
    }

    ~ScopedFlushDenormals()
    {
#if HALVANE_HAS_MXCSR
        _mm_setcsr (saved);
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
#if HALVANE_HAS_MXCSR
    static constexpr unsigned int flushToZero = 0x8000u;
    static constexpr unsigned int denormalsAreZero = 0x0040u;
    unsigned int saved = 0;
#endif
};
