/*
 * Lines pass through two strings that trade places: callers append to `pending_` under the mutex,
 * and the writer thread swaps it for its own emptied string and writes that one unlocked. `added_`
 * and `done_` number the lines, which lets a flush wait for exactly those before it. Shutdown sets
 * a flag and joins, and the thread leaves only once nothing is pending.
 */
#include "server/LogWriter.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace catalogue {
namespace {

constexpr std::size_t kWriteAtOnce = 64 * 1024; // a buffer this full is written without waiting
constexpr auto kGather = std::chrono::milliseconds(20);

// The time as "2027-01-03T00:01:08.123Z"; the part up to the seconds is made once a second on
// each thread.
void AppendUtcNow(std::string& out)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // Kept per thread, so the cached text needs no lock.
    thread_local std::time_t stamped = -1;
    thread_local char seconds[64];
    if (t != stamped) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::snprintf(seconds, sizeof seconds, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        stamped = t;
    }
    char ms[16];
    std::snprintf(ms, sizeof ms, ".%03dZ",
                  static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    out += seconds;
    out += ms;
}

void WriteAll(int fd, const std::string& bytes)
{
    // One write may take only part of the bytes, so the loop resumes at `sent`.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to write: the lines are dropped, the service goes on
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

LogWriter::LogWriter(int fd) : fd_(fd), thread_([this] { Run(); }) {}

LogWriter::~LogWriter()
{
    {
        // Set under the mutex, or the thread could test the flag just before the change and miss
        // the notify.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LogWriter::Write(std::string_view line)
{
    std::string stamped;
    // The time's 24 characters, a blank and a newline make 26, so 32 is enough for one allocation.
    stamped.reserve(line.size() + 32);
    AppendUtcNow(stamped);
    stamped += ' ';
    stamped += line;
    stamped += '\n';
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        pending_ += stamped;
        ++added_;
        full = pending_.size() >= kWriteAtOnce;
    }
    if (full)
        wake_.notify_one();
}

void LogWriter::Flush()
{
    std::unique_lock lock(mutex_);
    const std::uint64_t target = added_;
    wake_.notify_one();
    written_.wait(lock, [&] { return done_ >= target; });
}

void LogWriter::Run()
{
    std::string out;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait_for(lock, kGather, [&] { return stopping_ || pending_.size() >= kWriteAtOnce; });
        out.swap(pending_);
        // Read under the same lock as the swap, so it counts exactly the lines taken so far.
        const std::uint64_t upto = added_;
        const bool last = stopping_;
        lock.unlock();
        if (!out.empty())
            WriteAll(fd_, out);
        out.clear();
        lock.lock();
        done_ = upto;
        written_.notify_all();
        // Lines added during the last write get one more pass.
        if (last && pending_.empty())
            return;
    }
}

} // namespace catalogue
