// velmoro [--headless] [--script FILE|-] [--service URL] [LINK]

#include "CommandLine.h"
#include "Shell.h"
#include "backends/FileLogSink.h"
#include "platform/Log.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace velmoro;

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLineResult parsed = ParseCommandLine(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "velmoro: %s\n%s", parsed.error.c_str(), UsageText().c_str());
        return 2;
    }
    if (parsed.options->showHelp) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (parsed.options->showVersion) {
        std::printf("velmoro %s\n", VELMORO_VERSION);
        return 0;
    }
    FileLogSink sink(FileLogSink::DefaultFile());
    Log::SetSink(&sink);
    int code = 0;
    {
        Shell shell(*parsed.options);
        code = shell.Run();
    }
    Log::SetSink(nullptr);
    return code;
}
