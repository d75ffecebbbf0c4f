#pragma once

// The desktop's log sink: every line to standard error and to a log file, with a time stamp.
// The file has a size limit: when a line would take it past the limit it becomes velmoro.1.log
// (the older ones move up to velmoro.2.log, ...; the oldest goes) and a new file begins, so a
// fault that writes a line every frame cannot fill the disk.

#include "platform/Log.h"

#include <cstddef>
#include <filesystem>
#include <memory>

namespace velmoro {

struct LogFileLimits {
    std::size_t fileBytes = 5 * 1024 * 1024; // the most one file holds
    std::size_t oldFiles = 3; // rotated files kept beside it
};

class FileLogSink final : public Log::Sink {
public:
    // Opens (appends to) `file`, creating its folder. If the file cannot be opened the sink
    // writes to standard error alone and says so once.
    explicit FileLogSink(const std::filesystem::path& file, LogFileLimits limits = {});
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
