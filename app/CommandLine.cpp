/*
 * Reads the program's arguments from left to right into ShellOptions and stops at the first one it
 * can't accept. The result holds either the options or an error text, with the options left empty
 * on failure. Showing the help or the version is only noted as a flag, so a bad argument after it
 * still fails.
 */
#include "CommandLine.h"

#include "platform/DeepLinks.h"

namespace velmoro {

std::string UsageText()
{
    return "usage: velmoro [--headless] [--script FILE|-] [--service URL] [LINK]\n"
           "  --headless       run the frames without a window\n"
           "  --script FILE    run automation commands from FILE (- reads standard input)\n"
           "  --service URL    talk to the catalogue service at URL\n"
           "  LINK             open the app on a link (velmoro://watch/57); handed to the\n"
           "                   running app when there is one\n"
           "  --demo           open the toolkit's demonstration scene instead of the shop\n"
           "  --version, --help\n";
}

CommandLineResult ParseCommandLine(const std::vector<std::string>& arguments)
{
    ShellOptions options;
    auto fail = [](std::string error) { return CommandLineResult{std::nullopt, std::move(error)}; };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Accepts both `--script=run.txt` and `--script run.txt`. The second form moves `i` on, so
        // that the loop doesn't read the value again as an argument. This is also how a lone "-"
        // gets through as a script without reaching the unknown-option test.
        auto value = [&](const char* flag, std::string& out) -> bool {
            std::string prefix = std::string(flag) + "=";
            if (arg.rfind(prefix, 0) == 0) {
                out = arg.substr(prefix.size());
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };
        // Matches the bare flag or the flag with "=", so a longer word such as "--scripts" stays
        // an unknown option.
        auto is = [&](const char* flag) { return arg == flag || arg.rfind(std::string(flag) + "=", 0) == 0; };
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--demo") {
            options.demoScene = true;
        } else if (is("--script")) {
            std::string file;
            // False means the flag came last with nothing after it; `--script=` does yield a
            // value, but an empty one, hence the second test.
            if (!value("--script", file) || file.empty())
                return fail("--script needs a file (or - for standard input)");
            options.script = file;
        } else if (is("--service")) {
            if (!value("--service", options.serviceUrl) || options.serviceUrl.empty())
                return fail("--service needs an address");
            if (options.serviceUrl.rfind("http://", 0) != 0 && options.serviceUrl.rfind("https://", 0) != 0)
                return fail("--service needs an http:// or https:// address, not '" + options.serviceUrl + "'");
        } else if (arg == "--version") {
            options.showVersion = true;
        } else if (arg == "--help" || arg == "-h") {
            options.showHelp = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option '" + arg + "'");
        } else if (i + 1 == arguments.size() && DeepLinks::LooksLikeLink(arg)) {
            // A link counts only as the last argument; anywhere else it is reported as neither an
            // option nor a link.
            options.launchLink = arg;
        } else {
            return fail("'" + arg + "' is not an option or a link");
        }
    }
    return {options, {}};
}

} // namespace velmoro
