// The build's own drawing tools (the icon theme, the AR marker sheet and demo video, the studio
// light as an HDR picture) as a person meets them on a command line: --help says how to call
// them, and an option they do not know is refused, never taken for the folder to write into.

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmoro {
namespace {

std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BuildToolTest, HelpShowsTheUsageAndUnknownOptionsAreRefusedWithoutWritingAnything)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* stdoutMentions; // null: nothing on standard output
        const char* stderrMentions;
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: ", nullptr},
        {{"-h"}, 0, "usage: ", nullptr},
        {{"out", "--help"}, 0, "usage: ", nullptr},
        {{"--output"}, 2, nullptr, "unknown option --output"},
        {{"-x", "out"}, 2, nullptr, "unknown option -x"},
        {{}, 2, nullptr, "usage: "},
        {{"out", "more"}, 2, nullptr, "usage: "},
        {{""}, 2, nullptr, "usage: "},
        {{"--"}, 2, nullptr, "usage: "},
    };
    for (const char* tool : {VELMORO_ICON_TOOL, VELMORO_AR_ASSETS_TOOL, VELMORO_STUDIO_HDR_TOOL}) {
        for (const Case& c : cases) {
            test::TempDir work;
            std::vector<std::string> argv{tool};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            std::string shown = std::filesystem::path(tool).filename().string();
            for (const std::string& arg : c.args)
                shown += " '" + arg + "'";
            SCOPED_TRACE(shown);
            test::ChildProcess::Options options;
            options.out = work.path() / "stdout.txt";
            options.err = work.path() / "stderr.txt";
            // The tools write relative to the folder they run in: run them in an empty one.
            const std::filesystem::path here = std::filesystem::current_path();
            const std::filesystem::path room = work.path() / "room";
            std::filesystem::create_directories(room);
            std::filesystem::current_path(room);
            const int code = test::ChildProcess::Run(argv, options, std::chrono::seconds(60));
            std::filesystem::current_path(here);

            EXPECT_EQ(code, c.exitCode);
            const std::string out = ReadAll(options.out), err = ReadAll(options.err);
            if (c.stdoutMentions) {
                EXPECT_NE(out.find(c.stdoutMentions), std::string::npos) << out;
            } else {
                EXPECT_EQ(out, "");
            }
            if (c.stderrMentions) {
                EXPECT_NE(err.find(c.stderrMentions), std::string::npos) << err;
            }
            EXPECT_TRUE(std::filesystem::is_empty(room)) << "nothing is written for a call that is refused";
        }
    }
}

TEST(BuildToolTest, AFolderWhoseNameBeginsWithADashIsWrittenAfterTheEndOfOptions)
{
    test::TempDir work;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    test::ChildProcess::Options options;
    options.env["ASAN_OPTIONS"] = "detect_leaks=0"; // as the build runs it
    const int code = test::ChildProcess::Run({VELMORO_ICON_TOOL, "--", "-icons"}, options, std::chrono::seconds(60));
    std::filesystem::current_path(here);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(std::filesystem::exists(work.path() / "-icons" / "hicolor" / "scalable" / "apps" / "velmoro.svg"));
    EXPECT_TRUE(std::filesystem::exists(work.path() / "-icons" / "hicolor" / "48x48" / "apps" / "velmoro.png"));
}

} // namespace
} // namespace velmoro
