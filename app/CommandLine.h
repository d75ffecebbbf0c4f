#pragma once

// The command line: velmoro [--headless] [--script FILE|-] [--service URL] [--demo] [LINK]

#include <optional>
#include <string>
#include <vector>

namespace velmoro {

struct ShellOptions {
    bool headless = false;
    std::optional<std::string> script; // a file, or "-" for standard input
    std::string serviceUrl;            // empty: the build's default
    std::string launchLink;            // empty: started without a link
    bool demoScene = false;            // the toolkit demonstration instead of the shop
    bool showVersion = false;
    bool showHelp = false;
};

struct CommandLineResult {
    std::optional<ShellOptions> options;
    std::string error; // set when options is empty
};

CommandLineResult ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();

} // namespace velmoro
