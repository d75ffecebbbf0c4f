#pragma once

// The app's command line, parsed into the shell's options:
//   velmoro [--headless] [--script FILE|-] [--service URL] [--demo]
//           [--ar-source SOURCE] [--ar-calibration FILE] [--ar-fov DEGREES] [LINK]
// plus --help and --version. A link (velmoro://watch/57) is the launch address; the desktop
// passes it as the last argument (Exec=velmoro %u).

#include "platform/Result.h"
#include "platform/ShellOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace velmoro {

// What the command line asks for: options to run with, or a text to print and an exit code
// (--help and --version on standard output with 0; a mistake on standard error with 2).
struct CommandLineResult {
    std::optional<ShellOptions> options;
    std::string text;
    int exitCode = 0;
    bool toStderr() const { return exitCode != 0; }
};

// Whether `url` may be the catalogue service: an address the app may send requests to. The same
// check holds for --service, VELMORO_SERVICE_URL and the address typed in Settings.
Result<void> CheckServiceAddress(const std::string& url);

// `arguments` without the program name. `scriptCommands`, the automation driver's usage lines,
// closes the help.
CommandLineResult ParseCommandLine(const std::vector<std::string>& arguments, const std::string& version,
                                   const std::string& scriptCommands = {});

} // namespace velmoro
