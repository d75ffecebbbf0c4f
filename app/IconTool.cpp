// velmoro-icons DIR: writes the app's icon into DIR as an icon theme's folders hold it,
// hicolor/NxN/apps/velmoro.png at each size and hicolor/scalable/apps/velmoro.svg. The build
// runs it; the install copies DIR/hicolor into share/icons.

#include "AppIcon.h"
#include "backends/capture/PngFile.h"

#include "backends/system/ToolArguments.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

using namespace velmoro;

namespace {

// Draws the raster icons first and the vector one last, each straight to disk, and stops with exit
// code 1 at the first file it cannot write. Files written before that stay in place.
constexpr const char* kUsage = "usage: velmoro-icons [--] DIR\n"
                               "Writes the app's icon into DIR/hicolor, at every size and as SVG, creating it.\n";

} // namespace

int main(int argc, char** argv)
{
    const velmoro::ToolFolder arguments = velmoro::ReadToolFolder(argc, argv, "velmoro-icons", kUsage);
    // Without a folder there is nothing to write, and the argument reader has already settled the
    // exit code.
    if (!arguments.folder)
        return arguments.exitCode;
    const char* named = arguments.folder;
    const std::filesystem::path theme = std::filesystem::path(named) / "hicolor";
    std::error_code error;
    for (int size : AppIcon::kThemeSizes) {
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        std::filesystem::path folder = theme / name / "apps";
        // The error_code overload keeps a filesystem failure from throwing; a folder that could
        // not be made shows up when the file inside it cannot be written.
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
    // Flushing before the test pushes the buffered bytes out, so a full disk is noticed as well as
    // a failed open, whose fail state the stream still carries.
    if (!svg.flush()) {
        std::fprintf(stderr, "velmoro-icons: cannot write %s\n", (folder / "velmoro.svg").c_str());
        return 1;
    }
    return 0;
}
