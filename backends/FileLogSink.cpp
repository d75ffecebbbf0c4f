/*
 * Passes each line to one spdlog logger, which the constructor builds over standard error and, if
 * it opens, a rotating file.
 */
#include "FileLogSink.h"

#include "platform/Paths.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <vector>

namespace velmoro {

struct FileLogSink::Impl {
    std::shared_ptr<spdlog::logger> logger;
};

FileLogSink::FileLogSink(const std::filesystem::path& file, LogFileLimits limits) : impl_(std::make_unique<Impl>())
{
    std::vector<spdlog::sink_ptr> sinks;
    // Added outside the try block, so the logger has a sink even when the file fails.
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    try {
        Paths::EnsurePrivateDir(file.parent_path());
        sinks.push_back(
            std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), limits.fileBytes, limits.oldFiles));
    } catch (const spdlog::spdlog_ex& error) {
        std::fprintf(stderr, "[error] cannot open the log file %s: %s\n", file.c_str(), error.what());
    }
    impl_->logger = std::make_shared<spdlog::logger>("velmoro", sinks.begin(), sinks.end());
    impl_->logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
    impl_->logger->set_level(spdlog::level::info);
    // Errors reach the file at once; info lines may wait in its buffer until an error, Flush or
    // the destructor.
    impl_->logger->flush_on(spdlog::level::err);
}

FileLogSink::~FileLogSink() { Flush(); }

void FileLogSink::Write(Log::Level level, std::string_view line)
{
    // The line is an argument, not the format, so braces in it are printed as they are.
    impl_->logger->log(level == Log::Level::Error ? spdlog::level::err : spdlog::level::info, "{}", line);
}

void FileLogSink::Flush() { impl_->logger->flush(); }

std::filesystem::path FileLogSink::DefaultFile() { return Paths::StateDir() / "velmoro.log"; }

} // namespace velmoro
