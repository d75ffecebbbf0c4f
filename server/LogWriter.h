#pragma once
// The service's log on standard error, written off the request path: a line is stamped with the
// time and added to a buffer under a short lock; a thread of its own writes what has gathered
// every few milliseconds (or at once past a size) in one write, so no request waits on the
// terminal or pipe that standard error is. Lines keep the order in which they were added.
//
// Threads: Write from any thread at any time; Flush writes everything added before it, and
// returns once it is written. The destructor flushes.

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace catalogue {

class LogWriter {
public:
    explicit LogWriter(int fd = 2);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // "2027-01-03T00:01:08.123Z LINE\n"; `line` must be one line already.
    void Write(std::string_view line);
    void Flush();

private:
    void Run();

    int fd_;
    std::mutex mutex_; // guards the fields below
    std::condition_variable wake_;
    std::condition_variable written_;
    std::string pending_;
    std::uint64_t added_ = 0; // lines added, and lines written, since the start
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

} // namespace catalogue
