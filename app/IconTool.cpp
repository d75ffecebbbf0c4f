// velmoro-icons DIR: writes the app's icon into DIR as an icon theme's folders hold it,
// hicolor/NxN/apps/velmoro.png at each size and hicolor/scalable/apps/velmoro.svg. The build
// runs it; the install copies DIR/hicolor into share/icons.

#include "AppIcon.h"
#include "backends/capture/PngFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

using namespace velmoro;

namespace {

constexpr const char* kUsage = "usage: velmoro-icons [--] DIR\n"
                               "Writes the app's icon into DIR/hicolor, at every size and as SVG, creating it.\n";

} // namespace

int main(int argc, char** argv)
{
    // One folder, after "--" when its name begins with a dash; anything else that looks like an
    // option is one we do not know, never a folder to fill.
    const char* named = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            std::fprintf(stderr, "velmoro-icons: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else if (named || argument.empty()) {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            named = argv[i];
        }
    }
    if (!named) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::filesystem::path theme = std::filesystem::path(named) / "hicolor";
    std::error_code error;
    for (int size : AppIcon::kThemeSizes) {
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        std::filesystem::path folder = theme / name / "apps";
        std::filesystem::create_directories(folder, error);
        Result<void> written = PngFile::Write(AppIcon::Draw(size), folder / "velmoro.png");
        if (!written) {
            std::fprintf(stderr, "velmoro-icons: %s: %s\n", (folder / "velmoro.png").c_str(), written.error().c_str());
            return 1;
        }
    }
    std::filesystem::path folder = theme / "scalable" / "apps";
    std::filesystem::create_directories(folder, error);
    std::ofstream svg(folder / "velmoro.svg", std::ios::binary);
    svg << AppIcon::Svg();
    if (!svg.flush()) {
        std::fprintf(stderr, "velmoro-icons: cannot write %s\n", (folder / "velmoro.svg").c_str());
        return 1;
    }
    return 0;
}
