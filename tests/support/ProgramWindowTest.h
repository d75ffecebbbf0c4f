#pragma once

// A suite of tests that run the real velmoro program in its window under the virtual display,
// driven by an automation script, each test in a fresh temporary home (so every run starts with
// the first-run help) with a "shots" folder for its screenshots and dumps. Header-only: the
// program's path (VELMORO_BINARY) is given to each test target that runs it.

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/VirtualDisplayTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VELMORO_BINARY
#error "ProgramWindowTest.h runs the velmoro program: define VELMORO_BINARY to its path"
#endif

namespace velmoro::test {

inline std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How a run of the program ended: its exit code (-1 when it could not start or was killed at
// its limit) and what it wrote, its script's replies on standard output.
struct ScriptRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ProgramWindowTest : public VirtualDisplayTest {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(home_.path() / "shots");
        ::setenv("VELMORO_NETWORK", "any", 1); // the loopback service is the network here
        // The program drives Mesa's GL driver and GLib's D-Bus threads; at exit the leak checker's
        // thread walk now and then crashes on one of their threads ("Tracer caught signal 11"),
        // which fails the run for no fault of ours. Leak checking stays on for every in-process
        // test of the same code; this child only checks memory errors. (Set here, the variable
        // reaches the children; this process read its own options when it started.)
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    }

    const std::filesystem::path& dir() const { return home_.path(); }
    std::filesystem::path Shot(const std::string& file) const { return home_.path() / "shots" / file; }
    // Where the test writes the automation script the next run follows.
    std::filesystem::path ScriptFile() const { return home_.path() / "script.txt"; }

    // Runs `velmoro --service URL --script SCRIPT ARGUMENTS...` to its end, killed at `limit`.
    ScriptRun RunScript(const std::string& serviceUrl, const std::vector<std::string>& arguments,
                        std::chrono::seconds limit) const
    {
        std::vector<std::string> argv{VELMORO_BINARY, "--service", serviceUrl, "--script", ScriptFile().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess::Options options;
        options.out = home_.path() / "out.txt";
        options.err = home_.path() / "err.txt";
        ScriptRun run;
        run.exitCode = ChildProcess::Run(argv, options, limit);
        run.out = ReadText(options.out);
        run.err = ReadText(options.err);
        return run;
    }

    // The run ended well: exit code 0 (fatal otherwise; call it under ASSERT_NO_FATAL_FAILURE)
    // and no script reply reporting an error.
    static void ExpectCleanRun(const ScriptRun& run)
    {
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
    }

    // With VELMORO_KEEP_SCREENSHOTS=DIR, copies the files to DIR to be looked at (a look, not a
    // check: a missing one is skipped).
    static void KeepScreenshots(const std::vector<std::filesystem::path>& files)
    {
        const char* keep = std::getenv("VELMORO_KEEP_SCREENSHOTS");
        if (!keep)
            return;
        for (const std::filesystem::path& file : files) {
            std::error_code error;
            std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
        }
    }

    TempHome home_;
};

} // namespace velmoro::test
