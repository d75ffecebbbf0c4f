#pragma once

// What every fuzz target shares: a check that stops the run with a finding libFuzzer keeps. Every
// target also links FuzzSupport.cpp, which drops the app's log lines (the code under test logs
// on most inputs, and writing them would slow the run and bury its report).

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velmoro::fuzz {

// A broken promise of the code under test: printed, then abort(), which libFuzzer reports as a
// crash and saves the input of.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {})
{
    std::fprintf(stderr, "fuzz finding: %s%s%.*s\n", what, detail.empty() ? "" : ": ", static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

inline void Check(bool holds, const char* what, std::string_view detail = {})
{
    if (!holds)
        Fail(what, detail);
}

} // namespace velmoro::fuzz
