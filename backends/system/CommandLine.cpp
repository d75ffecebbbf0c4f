/*
 * Turns the launch arguments into ShellOptions, or into a text and an exit code when the app is
 * not to start. CLI11 does the parsing; the check functions judge one value each, still as text,
 * and Validator adapts their Result to what CLI11 calls during the parse. ParseCommandLine then
 * applies two rules of its own, on an empty script name and on the link's place, and passes
 * refusals through Mistake so that they share one form and exit code.
 */
#include "CommandLine.h"

#include "backends/WebAddress.h"
#include "platform/DeepLinks.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <exception>
#include <filesystem>
#include <string>

namespace velmoro {

// The service must be an address the app may send requests to, said now rather than by every
// request failing later.
Result<void> CheckServiceAddress(const std::string& url)
{
    // Two stages with two reasons: text that does not parse as an address gets the message below,
    // while a well-formed address that requests may not go to gets the reason from
    // CheckForRequest.
    Result<WebAddress> address = WebAddress::Parse(url);
    if (!address.ok())
        return Error{"'" + url + "' is not a web address (https://…, or http:// on this computer)"};
    return address.value().CheckForRequest();
}

namespace {

// Judges only the form of the link; whether the watch it names exists is not looked up here.
Result<void> CheckLink(const std::string& text)
{
    if (DeepLinks::LooksLikeLink(text))
        return {};
    return Error{"'" + text + "' is not a link such as velmoro://watch/57"};
}

// CLI11's validators answer with the reason, empty when the value is good.
CLI::Validator Validator(Result<void> (*check)(const std::string&), const std::string& name)
{
    // Relies on error() being empty text after a successful check, since CLI11 takes any other
    // text as a refusal. The empty second argument is the validator's description, left out so
    // that the help shows the option's type name alone.
    return CLI::Validator([check](const std::string& value) { return check(value).error(); }, "", name);
}

// A field of view the lens can have. CLI11's range check lets "nan" through (a NaN compares false
// with both ends), and the AR view would then stay grey without a word.
Result<void> CheckFieldOfView(const std::string& text)
{
    const std::string refused = "'" + text + "' is not a field of view from 10 to 150 degrees";
    // Receives how many characters stod read, which tells a whole number from one with something
    // behind it.
    std::size_t used = 0;
    double degrees = 0.0;
    try {
        // stod stops at the first character that does not fit: "60deg" gives 60 with `used` at 2
        // of 5 characters, and the comparison below refuses it. Text without a number, or one too
        // large for a double, throws instead.
        degrees = std::stod(text, &used);
    } catch (const std::exception&) {
        return Error{refused};
    }
    // Both ends are allowed, so 10 and 150 pass and 150.5 does not. Without isfinite, "nan" would
    // pass, as neither range comparison is true for it.
    if (used != text.size() || !std::isfinite(degrees) || degrees < 10.0 || degrees > 150.0)
        return Error{refused};
    return {};
}

// CLI11's own file check would add its name to the option's (FILE:FILE in the help).
Result<void> CheckReadableFile(const std::string& path)
{
    // With an error_code the test does not throw: a missing path or one that cannot be examined
    // simply counts as no file. A folder is refused too.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        return {};
    return Error{"'" + path + "' is not a file"};
}

// What --help says after the options: the link, where the app keeps its files and what it reads
// from the environment.
constexpr const char* kFooter =
    R"(With no window open yet, the link opens the app on that watch. While an app runs, a second
launch hands its link over to it and ends.

Files:
  $XDG_DATA_HOME/velmoro/settings.db   the settings, the favorites and the first-run help's mark
  $XDG_DATA_HOME/velmoro/credentials   the sign-in tokens, encrypted, where no Secret Service runs
                                       (with its key in credentials.key)
  $XDG_CACHE_HOME/velmoro/             downloaded 3D models and files written for sharing
  $XDG_STATE_HOME/velmoro/velmoro.log  the log (warnings and errors also on standard error)
  $XDG_RUNTIME_DIR/velmoro.sock        where a second launch hands its link to the running app
  ~/Pictures/Velmoro/                  photos of the try-on (XDG_PICTURES_DIR/Velmoro)

Environment:
  XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR
                       where the files live (defaults ~/.local/share, ~/.cache, ~/.local/state)
  VELMORO_SERVICE_URL  the catalogue service, when --service does not name one (before the
                       address stored in Settings and the build's own)
  VELMORO_NETWORK      none or any: what the app takes the network to be, instead of asking
  DISPLAY, WAYLAND_DISPLAY
                       the desktop to open the window on (not needed with --headless)

Exit status:
  0 when the app was closed or ended by SIGINT or SIGTERM, 1 when a --script command failed,
  2 for a mistake on the command line.)";

// The empty options tell the caller not to run the app, and the code 2 makes toStderr() true.
CommandLineResult Mistake(const std::string& what)
{
    return {std::nullopt, "velmoro: " + what + "\nRun 'velmoro --help' for the options.\n", 2};
}

} // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& arguments, const std::string& version,
                                   const std::string& scriptCommands)
{
    // The options below are bound to these fields by reference and the parse writes straight into
    // them, so this object must outlive `app`.
    ShellOptions options;
    CLI::App app{"Velmoro: shop for wrist watches and try them on in 3D and AR.", "velmoro"};
    app.set_version_flag("--version", "velmoro " + version, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.add_flag("--headless", options.headless, "Run the frames without a window");
    app.add_option("--script", options.script, "Run automation commands from FILE (- reads standard input)")
        ->type_name("FILE");
    app.add_option("--service", options.serviceUrl, "Talk to the catalogue service at URL")
        ->type_name("URL")
        ->check(Validator(CheckServiceAddress, "service address"));
    app.add_option(
           "--ar-source", options.arSource,
           "Take the AR camera pictures from SOURCE: a camera (/dev/video0), a video file or a folder of pictures")
        ->type_name("SOURCE");
    app.add_option("--ar-calibration", options.arCalibration,
                   "The AR camera's calibration, in OpenCV's YAML form (camera_matrix, distortion_coefficients)")
        ->type_name("FILE")
        ->check(Validator(CheckReadableFile, "file"));
    app.add_option("--ar-fov", options.arFieldOfView,
                   "The AR camera's horizontal field of view in degrees, without a calibration (default 60)")
        ->type_name("DEGREES")
        ->check(Validator(CheckFieldOfView, "field of view"));
    app.add_flag("--demo", options.demoScene, "Open the toolkit's demonstration scene instead of the shop");
    app.add_flag("--verbose", options.verbose,
                 "Write every line of the log on standard error too, not only warnings and errors");
    // A name without dashes makes this a positional argument. CLI11 accepts it anywhere among the
    // options; the check after the parse narrows that to the last place.
    app.add_option("LINK", options.launchLink,
                   "Open the app on a link (velmoro://watch/57); handed to the running app when there is one")
        ->type_name("")
        ->check(Validator(CheckLink, "link"));
    if (scriptCommands.empty())
        app.footer(kFooter);
    else
        app.footer(
            std::string(kFooter) +
            "\n\nScript commands (--script), one a line; each is answered by one line, ok or error: and the reason:\n" +
            scriptCommands);

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // CLI11 reports help and version by throwing, and both types derive from ParseError. They must
    // be caught before it, or --help would end as a mistake with code 2.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return {std::nullopt, app.help(), 0};
    } catch (const CLI::CallForVersion&) {
        return {std::nullopt, "velmoro " + version + "\n", 0};
    } catch (const CLI::ParseError& error) {
        return Mistake(error.what());
    }
    // An absent --script leaves the option unset and is fine; only one given with an empty name is
    // refused here.
    if (options.script && options.script->empty())
        return Mistake("--script needs a file (or - for standard input)");
    // The launch address is the last argument, as the desktop passes it.
    if (!options.launchLink.empty() && arguments.back() != options.launchLink)
        return Mistake("the link " + options.launchLink + " must be the last argument");
    return {options, {}, 0};
}

} // namespace velmoro
