#include "CommandLine.h"

#include "backends/WebAddress.h"
#include "platform/DeepLinks.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <exception>
#include <string>

namespace velmoro {

// The service must be an address the app may send requests to, said now rather than by every
// request failing later.
Result<void> CheckServiceAddress(const std::string& url)
{
    Result<WebAddress> address = WebAddress::Parse(url);
    if (!address.ok())
        return Error{"'" + url + "' is not a web address (https://…, or http:// on this computer)"};
    return address.value().CheckForRequest();
}

namespace {

Result<void> CheckLink(const std::string& text)
{
    if (DeepLinks::LooksLikeLink(text))
        return {};
    return Error{"'" + text + "' is not a link such as velmoro://watch/57"};
}

// CLI11's validators answer with the reason, empty when the value is good.
CLI::Validator Validator(Result<void> (*check)(const std::string&), const std::string& name)
{
    return CLI::Validator([check](const std::string& value) { return check(value).error(); }, "", name);
}

// A field of view the lens can have. CLI11's range check lets "nan" through (a NaN compares false
// with both ends), and the AR view would then stay grey without a word.
Result<void> CheckFieldOfView(const std::string& text)
{
    const std::string refused = "'" + text + "' is not a field of view from 10 to 150 degrees";
    std::size_t used = 0;
    double degrees = 0.0;
    try {
        degrees = std::stod(text, &used);
    } catch (const std::exception&) {
        return Error{refused};
    }
    if (used != text.size() || !std::isfinite(degrees) || degrees < 10.0 || degrees > 150.0)
        return Error{refused};
    return {};
}

CommandLineResult Mistake(const std::string& what)
{
    return {std::nullopt, "velmoro: " + what + "\nRun 'velmoro --help' for the options.\n", 2};
}

} // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& arguments, const std::string& version)
{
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
        ->check(CLI::ExistingFile);
    app.add_option("--ar-fov", options.arFieldOfView,
                   "The AR camera's horizontal field of view in degrees, without a calibration (default 60)")
        ->type_name("DEGREES")
        ->check(Validator(CheckFieldOfView, "field of view"));
    app.add_flag("--demo", options.demoScene, "Open the toolkit's demonstration scene instead of the shop");
    app.add_option("LINK", options.launchLink,
                   "Open the app on a link (velmoro://watch/57); handed to the running app when there is one")
        ->type_name("LINK")
        ->check(Validator(CheckLink, "link"));
    app.footer("With no window open yet, the link opens the app on that watch. While an app runs, a second\n"
               "launch hands its link over to it and ends.");

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return {std::nullopt, app.help(), 0};
    } catch (const CLI::CallForVersion&) {
        return {std::nullopt, "velmoro " + version + "\n", 0};
    } catch (const CLI::ParseError& error) {
        return Mistake(error.what());
    }
    if (options.script && options.script->empty())
        return Mistake("--script needs a file (or - for standard input)");
    // The launch address is the last argument, as the desktop passes it.
    if (!options.launchLink.empty() && arguments.back() != options.launchLink)
        return Mistake("the link " + options.launchLink + " must be the last argument");
    return {options, {}, 0};
}

} // namespace velmoro
