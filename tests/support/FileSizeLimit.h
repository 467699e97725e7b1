#pragma once

#include <csignal>
#include <sys/resource.h>

namespace halvane_test
{
// While it lives, a write past this many bytes into any file of the process comes up short
// and then fails with "File too large", as writes do on a full disk. Works for root too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &saved);
        auto tight = saved;
        tight.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &tight) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    bool active = false;

private:
    rlimit saved{};
    void (*previousHandler) (int) = nullptr;
};
} // namespace halvane_test
