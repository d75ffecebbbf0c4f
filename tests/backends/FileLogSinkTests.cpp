// The log file: every line lands in it, soon and without waiting for an error or the exit; it
// never grows past its limit, and only its user can read it.

#include "backends/FileLogSink.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>

using namespace velmoro;

namespace {

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A flush clock the test drives: each Tick lets the sink's flusher flush once and waits until
// that flush is over (the flusher waits for its next turn again).
class TickedFlushClock final : public LogFlushClock {
public:
    bool WaitForNextFlush() override
    {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopped_ || due_ > 0; });
        waiting_ = false;
        if (stopped_)
            return false;
        --due_;
        return true;
    }
    void Stop() override
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    // False if the flusher did not come back for its next turn within the limit.
    bool Tick()
    {
        std::unique_lock lock(mutex_);
        ++due_;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return due_ == 0 && waiting_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int due_ = 0;
    bool waiting_ = false;
    bool stopped_ = false;
};

unsigned ModeOf(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777u;
}

// Runs a test under the usual umask (022), whatever the one of the test run, and puts it back.
struct UsualUmask {
    mode_t before = ::umask(022);
    ~UsualUmask() { ::umask(before); }
};

TEST(FileLogSinkTest, AnInformationLineReachesTheFileAtTheNextFlushWithoutAnErrorOrTheExit)
{
    test::TempDir home;
    const std::filesystem::path file = home.path() / "velmoro.log";
    TickedFlushClock clock;
    FileLogSink sink(file, {}, &clock);
    for (int round = 0; round < 3; ++round) {
        const std::string line = "the watches page has 20 items, round " + std::to_string(round);
        sink.Write(Log::Level::Info, line);
        ASSERT_TRUE(clock.Tick());
        EXPECT_NE(ReadText(file).find(line), std::string::npos) << "after one flush, with the sink still open";
    }
    // An error goes through at once, without waiting for the flush.
    sink.Write(Log::Level::Error, "the catalogue did not answer");
    EXPECT_NE(ReadText(file).find("[error] the catalogue did not answer"), std::string::npos);
}

TEST(FileLogSinkTest, OnItsOwnClockALineReachesTheFileWhileTheAppRunsOn)
{
    test::TempDir home;
    const std::filesystem::path file = home.path() / "velmoro.log";
    FileLogSink sink(file);
    sink.Write(Log::Level::Info, "opened the watch page of 57");
    // Looked at again and again, at most for ten times the flush interval.
    const auto deadline = std::chrono::steady_clock::now() + 10 * FileLogSink::kFlushInterval;
    while (ReadText(file).find("opened the watch page of 57") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(ReadText(file).find("opened the watch page of 57"), std::string::npos);
}

TEST(FileLogSinkTest, TheFilesAreTheUsersAloneNewRotatedAndLeftByAnEarlierVersion)
{
    UsualUmask umask;
    test::TempDir home;
    const std::filesystem::path folder = home.path() / "state" / "velmoro";
    const std::filesystem::path file = folder / "velmoro.log";
    {
        FileLogSink sink(file, {1024, 2});
        EXPECT_EQ(ModeOf(file), 0600u) << "from the moment it is created";
        for (int line = 0; line < 100; ++line)
            sink.Write(Log::Level::Info, "a line to fill the file, number " + std::to_string(line));
    }
    for (const char* name : {"velmoro.log", "velmoro.1.log", "velmoro.2.log"}) {
        ASSERT_TRUE(std::filesystem::exists(folder / name)) << name;
        EXPECT_EQ(ModeOf(folder / name), 0600u) << name;
    }
    EXPECT_EQ(ModeOf(folder), 0700u);

    // Files an earlier version left readable by everyone.
    for (const char* name : {"velmoro.log", "velmoro.1.log", "velmoro.2.log"})
        std::filesystem::permissions(folder / name, std::filesystem::perms(0644),
                                     std::filesystem::perm_options::replace);
    {
        FileLogSink sink(file, {1024, 2});
        sink.Write(Log::Level::Info, "the next run");
    }
    for (const char* name : {"velmoro.log", "velmoro.1.log", "velmoro.2.log"})
        EXPECT_EQ(ModeOf(folder / name), 0600u) << name;
}

TEST(FileLogSinkTest, TheFileRotatesAtItsLimitAndKeepsTheNewestLines)
{
    test::TempDir home;
    const std::filesystem::path folder = home.path() / "state" / "velmoro";
    const std::filesystem::path file = folder / "velmoro.log";
    const std::size_t limit = 4096;
    {
        FileLogSink sink(file, {limit, 2});
        // A fault that writes a line every frame: far more than the three files can hold.
        for (int line = 0; line < 2000; ++line)
            sink.Write(Log::Level::Error, "the same error again, line " + std::to_string(line));
        sink.Flush();
    }
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_LE(entry.file_size(), limit) << entry.path();
        total += entry.file_size();
    }
    EXPECT_LE(total, 3 * limit);
    EXPECT_TRUE(std::filesystem::exists(folder / "velmoro.1.log"));
    EXPECT_TRUE(std::filesystem::exists(folder / "velmoro.2.log"));
    EXPECT_FALSE(std::filesystem::exists(folder / "velmoro.3.log"));
    const std::string newest = ReadText(file);
    EXPECT_NE(newest.find("line 1999"), std::string::npos);
    EXPECT_NE(newest.find("[error]"), std::string::npos);

    // A later run goes on where the last one ended (in the same file, or the next one when
    // that file is full); nothing of the last run's newest lines is lost.
    {
        FileLogSink sink(file, {limit, 2});
        sink.Write(Log::Level::Info, "the next run");
    }
    EXPECT_NE(ReadText(file).find("the next run"), std::string::npos);
    EXPECT_NE((ReadText(file) + ReadText(folder / "velmoro.1.log")).find("line 1999"), std::string::npos);
}

} // namespace
