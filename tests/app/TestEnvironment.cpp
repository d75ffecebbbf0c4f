/*
 * Launches the velmoro binary as a child process and gathers what it wrote. RunVelmoro passes
 * standard input and both outputs through files in a temporary folder and waits for the exit code,
 * while BackgroundVelmoro keeps the child so that a test can signal it later. Both build their
 * command line in CommandLine, so the scene choice works alike.
 */
#include "TestEnvironment.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace velmoro::test {

namespace {

std::vector<std::string> CommandLine(const std::vector<std::string>& args, Scene scene)
{
    std::vector<std::string> line{VELMORO_BINARY};
    if (scene == Scene::Demo)
        line.push_back("--demo");
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::vector<std::string> ProgramResult::lines() const
{
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

ProgramResult RunVelmoro(const std::vector<std::string>& args, const std::string& input, std::chrono::seconds limit,
                         Scene scene)
{
    TempDir files;
    ChildProcess::Options options;
    options.in = files.path() / "in";
    options.out = files.path() / "out";
    options.err = files.path() / "err";
    // The unnamed stream closes at the end of this statement, so the input is on disk before the
    // child opens it.
    std::ofstream(options.in, std::ios::binary) << input;
    ProgramResult result;
    result.exitCode = ChildProcess::Run(CommandLine(args, scene), options, limit);
    result.out = ReadAll(options.out);
    result.err = ReadAll(options.err);
    return result;
}

BackgroundVelmoro::BackgroundVelmoro(const std::vector<std::string>& args, Scene scene)
{
    // A constructor cannot use the fatal ASSERT macros, so a failed start is recorded and the test
    // goes on.
    if (!child_.Start(CommandLine(args, scene)))
        ADD_FAILURE() << "velmoro could not be started";
}

int BackgroundVelmoro::Stop(int signal) { return child_.Stop(signal, std::chrono::seconds(30)); }

void BackgroundVelmoro::Kill() { child_.Stop(SIGKILL); }

} // namespace velmoro::test
