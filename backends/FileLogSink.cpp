/*
 * Sends each log line to standard error and, when the file can be opened, to a size-limited
 * rotating file, both through one spdlog logger. The constructor closes old files to others,
 * builds the sinks and the logger, then starts a thread that flushes whenever its clock says so.
 * Writers and that thread share only the logger. Shutdown has a fixed order: stop the clock, join
 * the thread, flush what is left.
 */
#include "FileLogSink.h"

#include "platform/Paths.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoro {

namespace {

constexpr mode_t kPrivate = S_IRUSR | S_IWUSR; // 0600

// Creates the file as the user's alone before the logger opens it (an open through stdio would
// create it readable by everyone the umask lets through), and closes an older file to others.
void CreatePrivate(const std::filesystem::path& file)
{
    // The mode passed here counts only when the file is created, hence the fchmod below for one
    // that already exists. Without O_TRUNC, earlier lines survive.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kPrivate);
    if (fd < 0)
        return; // the logger's own open says why
    ::fchmod(fd, kPrivate);
    ::close(fd);
}

class EveryInterval final : public LogFlushClock {
public:
    explicit EveryInterval(std::chrono::milliseconds interval) : interval_(interval) {}
    bool WaitForNextFlush() override
    {
        std::unique_lock lock(mutex_);
        // The wait yields the predicate's value: false after a full interval, so the caller
        // flushes, and true once stopped. A stop made before the wait began is seen at once, and a
        // spurious wake-up just waits on.
        return !changed_.wait_for(lock, interval_, [&] { return stopped_; });
    }
    void Stop() override
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

} // namespace

struct FileLogSink::Impl {
    std::shared_ptr<spdlog::logger> logger;
    EveryInterval ownClock{kFlushInterval};
    LogFlushClock* clock = nullptr; // ownClock, or the caller's
    std::thread flusher;
};

FileLogSink::FileLogSink(const std::filesystem::path& file, LogFileLimits limits, LogFlushClock* clock)
    : impl_(std::make_unique<Impl>())
{
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    try {
        Paths::EnsurePrivateDir(file.parent_path());
        // Rotated files left by an earlier version that made them readable by others.
        for (std::size_t n = 1; n <= limits.oldFiles; ++n) {
            // Matches the names spdlog gives rotated files: for velmoro.log and n = 1 this is
            // velmoro.1.log.
            const std::filesystem::path old =
                file.parent_path() / (file.stem().string() + "." + std::to_string(n) + file.extension().string());
            std::error_code error;
            if (std::filesystem::exists(old, error))
                std::filesystem::permissions(old,
                                             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::replace, error);
        }
        spdlog::file_event_handlers events;
        // Runs before every open by the sink, so the new file begun after a rotation is private
        // too.
        events.before_open = [](const spdlog::filename_t& name) { CreatePrivate(name); };
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), limits.fileBytes,
                                                                               limits.oldFiles, false, events));
    } catch (const spdlog::spdlog_ex& error) {
        std::fprintf(stderr, "[error] cannot open the log file %s: %s\n", file.c_str(), error.what());
    }
    impl_->logger = std::make_shared<spdlog::logger>("velmoro", sinks.begin(), sinks.end());
    impl_->logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
    impl_->logger->set_level(spdlog::level::info);
    impl_->logger->flush_on(spdlog::level::err);

    impl_->clock = clock ? clock : &impl_->ownClock;
    // Started last, because the thread uses the logger and the clock at once. It holds the Impl
    // pointer, which stays valid until the destructor has joined it.
    impl_->flusher = std::thread([impl = impl_.get()] {
        while (impl->clock->WaitForNextFlush())
            impl->logger->flush();
    });
}

FileLogSink::~FileLogSink()
{
    // Without this the join would wait forever, as the loop ends only when the clock returns
    // false.
    impl_->clock->Stop();
    impl_->flusher.join();
    Flush();
}

void FileLogSink::Write(Log::Level level, std::string_view line)
{
    // The line goes in as an argument, not as the format, so braces in it are printed as they are.
    impl_->logger->log(level == Log::Level::Error ? spdlog::level::err : spdlog::level::info, "{}", line);
}

void FileLogSink::Flush() { impl_->logger->flush(); }

std::filesystem::path FileLogSink::DefaultFile() { return Paths::StateDir() / "velmoro.log"; }

} // namespace velmoro
