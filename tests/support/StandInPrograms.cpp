#include "StandInPrograms.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace velmoro::test {

StandInPrograms::StandInPrograms(const std::vector<std::string>& names)
{
    // getenv returns null when PATH is unset, and a std::string must not be built from null. The
    // text is copied because the setenv below may invalidate the pointer.
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    const std::filesystem::path bin = dir_.path() / "bin";
    const std::filesystem::path calls = dir_.path() / "calls";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(calls);
    for (const std::string& name : names)
        Write(name, 0, "", false);
    ::setenv("PATH", (bin.string() + ":" + savedPath_).c_str(), 1);
}

void StandInPrograms::Write(const std::string& name, int status, const std::string& errorOutput, bool held)
{
    // Each call is one file, its arguments NUL-separated, named by the time it was made; it
    // appears under its final name whole. The script is written beside and moved into place, so
    // a call starting meanwhile runs the old one or the new one, never half of one.
    const std::filesystem::path calls = dir_.path() / "calls";
    const std::filesystem::path script = dir_.path() / "bin" / name;
    const std::filesystem::path release = dir_.path() / ("release-" + name);
    std::filesystem::path written = script;
    // The same folder means the same file system, so the rename below replaces the script in one
    // step.
    written += ".new";
    {
        // The inner block closes the stream, so the whole script is flushed before it is renamed.
        std::ofstream out(written);
        // The file name is the time in nanoseconds plus the shell's process id, which keeps calls
        // of the same instant apart. The leading dot hides the file from Calls() until mv. The
        // shell's printf repeats its format for every argument.
        out << "#!/bin/sh\n"
            << "n=$(date +%s%N)-$$\n"
            << "printf '%s\\0' '" << name << "' \"$@\" > '" << calls.string() << "/.'$n\n"
            << "mv '" << calls.string() << "/.'$n '" << calls.string() << "/'$n\n";
        // The wait comes after the mv, so a test can see a held call before releasing it.
        if (held)
            out << "while [ ! -e '" << release.string() << "' ]; do sleep 0.01; done\n";
        // The text lands between single quotes in the script, so it must not contain one itself.
        if (!errorOutput.empty())
            out << "printf '%s\\n' '" << errorOutput << "' >&2\n";
        out << "exit " << status << "\n";
    }
    // Made executable before the rename, so the name on PATH never leads to a script that cannot
    // run.
    std::filesystem::permissions(written, std::filesystem::perms::owner_all);
    std::filesystem::rename(written, script);
}

void StandInPrograms::Fail(const std::string& name, int status, const std::string& errorOutput)
{
    Write(name, status, errorOutput, false);
}

void StandInPrograms::Hold(const std::string& name)
{
    // A release file left from an earlier round would let the new script straight through, so it
    // goes before the script is written.
    std::filesystem::remove(dir_.path() / ("release-" + name));
    Write(name, 0, "", true);
}

// The script tests for existence alone, so an empty file will do. It stays until the next Hold,
// and later calls pass too.
void StandInPrograms::Release(const std::string& name) { std::ofstream(dir_.path() / ("release-" + name)); }

StandInPrograms::~StandInPrograms() { ::setenv("PATH", savedPath_.c_str(), 1); }

std::vector<StandInPrograms::Call> StandInPrograms::Calls() const
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "calls"))
        if (entry.path().filename().string().front() != '.')
            files.push_back(entry.path());
    // Names start with nanoseconds of equal digit count, so sorting them as text sorts by time.
    std::sort(files.begin(), files.end());
    std::vector<Call> calls;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        Call call;
        std::size_t start = 0;
        // A NUL ends each argument rather than separating two, so empty ones survive: the bytes a,
        // NUL, NUL, b, NUL give "a", "" and "b".
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            call.push_back(bytes.substr(start, end - start));
        calls.push_back(std::move(call));
    }
    return calls;
}

// Running out of time is no error here: the result may hold fewer calls than `count`, or more, so
// the caller checks its size.
std::vector<StandInPrograms::Call> StandInPrograms::WaitForCalls(std::size_t count,
                                                                 std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<Call> calls = Calls();
    while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        calls = Calls();
    }
    return calls;
}

} // namespace velmoro::test
