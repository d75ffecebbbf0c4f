// The log file: every line lands in it, and it never grows past its limit.

#include "backends/FileLogSink.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace velmoro;

namespace {

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
