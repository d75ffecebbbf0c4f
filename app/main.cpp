// velmoro [--headless] [--script FILE|-] [--service URL] [--demo] [--verbose] [LINK]

#include "AutomationDriver.h"
#include "Shell.h"
#include "backends/FileLogSink.h"
#include "backends/system/CommandLine.h"
#include "platform/Log.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace velmoro;

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLineResult parsed = ParseCommandLine(arguments, VELMORO_VERSION, AutomationDriver::Help());
    // Without options there is nothing to run: the parser's text goes to the stream it chose and
    // its code becomes the exit status.
    if (!parsed.options) {
        std::fputs(parsed.text.c_str(), parsed.toStderr() ? stderr : stdout);
        return parsed.exitCode;
    }
    FileLogSink sink(FileLogSink::DefaultFile());
    sink.SetVerbose(parsed.options->verbose);
    Log::SetSink(&sink);
    int code = 0;
    {
        // The inner scope destroys the shell while the sink is still set, so its teardown can log;
        // the sink is detached before it goes itself.
        Shell shell(*parsed.options);
        code = shell.Run();
    }
    Log::SetSink(nullptr);
    return code;
}
