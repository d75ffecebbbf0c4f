#pragma once

// The command line of the build's own tools, which write into one folder: `TOOL [--] FOLDER`.
// --help (-h) prints the usage; anything else that looks like an option is one the tool does not
// know, never a folder to fill (a folder whose name begins with a dash comes after "--").

#include <cstdio>
#include <optional>
#include <string_view>

namespace velmoro {

struct ToolFolder {
    const char* folder = nullptr; // set when the tool is to run
    int exitCode = 0; // else the tool ends with this at once (its usage or complaint printed)
};

inline ToolFolder ReadToolFolder(int argc, char** argv, const char* program, const char* usage)
{
    const char* named = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::fputs(usage, stdout);
            return {nullptr, 0};
        }
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n%s", program, argv[i], usage);
            return {nullptr, 2};
        } else if (named || argument.empty()) {
            std::fputs(usage, stderr);
            return {nullptr, 2};
        } else {
            named = argv[i];
        }
    }
    if (!named) {
        std::fputs(usage, stderr);
        return {nullptr, 2};
    }
    return {named, 0};
}

} // namespace velmoro
