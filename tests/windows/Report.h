#pragma once

// Output shared by the Windows-side test programs: one line per check, and the exit code.

#include <cstdio>

namespace Report {

inline int &failures()
{
    static int count = 0;
    return count;
}

inline void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!ok)
        ++failures();
}

inline int exitCode()
{
    return failures() == 0 ? 0 : 1;
}

} // namespace Report
