#pragma once

// The desktop's log sink: every line to standard error and to a log file, with a time stamp.
// The file has a size limit: when a line would take it past the limit it becomes velmoro.1.log
// (the older ones move up to velmoro.2.log, ...; the oldest goes) and a new file begins, so a
// fault that writes a line every frame cannot fill the disk.
//
// The files are the user's alone (0600), each one from the moment it is created, rotated ones
// included. An error line is written through at once; other lines are flushed by a thread of
// the sink's own at least once a second, so a crash loses at most the last second of the log.

#include "platform/Log.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

namespace velmoro {

struct LogFileLimits {
    std::size_t fileBytes = 5 * 1024 * 1024; // the most one file holds
    std::size_t oldFiles = 3; // rotated files kept beside it
};

// Paces the sink's periodic flush: its flusher thread calls WaitForNextFlush in a loop and
// flushes each time it returns true. Stop makes a wait under way (and every later one) return
// false, which ends the thread. Both are called from different threads.
class LogFlushClock {
public:
    virtual ~LogFlushClock() = default;
    virtual bool WaitForNextFlush() = 0;
    virtual void Stop() = 0;
};

class FileLogSink final : public Log::Sink {
public:
    static constexpr std::chrono::milliseconds kFlushInterval{1'000};

    // Opens (appends to) `file`, creating its folder. If the file cannot be opened the sink
    // writes to standard error alone and says so once. `clock` (not owned; it must outlive the
    // sink) paces the flushes; null: every kFlushInterval.
    explicit FileLogSink(const std::filesystem::path& file, LogFileLimits limits = {}, LogFlushClock* clock = nullptr);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    // Safe to call from any thread.
    void Write(Log::Level level, std::string_view line) override;
    void Flush();

    // The default place: $XDG_STATE_HOME/velmoro/velmoro.log.
    static std::filesystem::path DefaultFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmoro
