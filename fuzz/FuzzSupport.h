#pragma once

// What every fuzz target shares: a log that drops its lines (a target logs on most inputs, and
// writing them would slow the run and bury its report), and a check that stops the run with a
// finding libFuzzer keeps.

#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velmoro::fuzz {

class QuietLog final : public Log::Sink {
public:
    void Write(Log::Level, std::string_view) override {}
};

inline void SilenceLog()
{
    static QuietLog quiet;
    Log::SetSink(&quiet);
}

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
