#pragma once

// The desktop's log sink: every line to standard error and to a log file, with a time stamp.

#include "platform/Log.h"

#include <filesystem>
#include <memory>

namespace velmoro {

class FileLogSink final : public Log::Sink {
public:
    // Opens (appends to) `file`, creating its folder. If the file cannot be opened the sink
    // writes to standard error alone and says so once.
    explicit FileLogSink(const std::filesystem::path& file);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    void Write(Log::Level level, std::string_view line) override;
    void Flush();

    // The default place: $XDG_STATE_HOME/velmoro/velmoro.log.
    static std::filesystem::path DefaultFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmoro
