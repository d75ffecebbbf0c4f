#pragma once

// What the desktop shell runs with: the command line's parser (backends/system/CommandLine)
// fills it, the shell (app/Shell) takes it. It lives here, below both, so that the parser on
// its vendor library and the shell each include it without reaching into the other.

#include <optional>
#include <string>

namespace velmoro {

struct ShellOptions {
    bool headless = false;
    std::optional<std::string> script; // a file, or "-" for standard input
    std::string serviceUrl; // empty: the build's default
    std::string launchLink; // empty: started without a link
    bool demoScene = false; // the toolkit demonstration instead of the shop
    bool verbose = false; // every log line on standard error, not only warnings and errors
    // AR: where the camera pictures come from, the lens (a calibration file, or a horizontal
    // field of view in degrees); unset: the settings' source and an ordinary webcam's lens.
    std::optional<std::string> arSource;
    std::string arCalibration;
    std::optional<double> arFieldOfView;
    // The AR module; empty: lib/velmoro/velmoro-ar.so beside the program's folder. Not on the
    // command line: tests that run the shell in their own program name the build's.
    std::string arModule;
};

} // namespace velmoro
