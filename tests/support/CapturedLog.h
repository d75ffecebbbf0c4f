#pragma once

// Catches the app's log lines for the life of the object, in the order written.

#include "platform/Log.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro::test {

struct CapturedLog final : Log::Sink {
    std::vector<std::string> info;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;

    CapturedLog() { Log::SetSink(this); }
    ~CapturedLog() override { Log::SetSink(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    void Write(Log::Level level, std::string_view line) override
    {
        (level == Log::Level::Error ? errors : level == Log::Level::Warning ? warnings : info).emplace_back(line);
    }
    long CountInfo(std::string_view line) const { return std::count(info.begin(), info.end(), line); }
};

} // namespace velmoro::test
