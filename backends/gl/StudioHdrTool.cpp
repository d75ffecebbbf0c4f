// Writes the studio the 3D is lit by as a Radiance HDR file (equirectangular, linear, at the
// renderer's brightness), for lighting another viewer with the same light: the side-by-side
// check (tools/compare) hands it to its reference viewer as the environment image.

#include "backends/gl/StudioHdr.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage = "usage: velmoro-studio-hdr [--width PIXELS] [--turn DEGREES] [--] FILE\n"
                               "Writes the 3D view's studio light to FILE as a Radiance HDR picture: equirectangular\n"
                               "(PIXELS across, 1024 unless told, half as many down), linear, at the brightness the\n"
                               "renderer lights with. --turn turns the studio about the vertical as a model turned by\n"
                               "DEGREES sees it.\n";

// Takes the text only when the number uses it up: "12" passes, "12px" stops at the p and is
// refused, and empty text is an error. `value` may already be changed when this returns false.
bool Number(std::string_view text, double& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

int main(int argc, char** argv)
{
    const char* named = nullptr;
    double width = 1024, turn = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!optionsEnded && (argument == "--width" || argument == "--turn")) {
            // The next argument is taken as the number whatever it begins with, so "--turn -30"
            // works. When an option is given twice, the later one counts.
            double& value = argument == "--width" ? width : turn;
            if (i + 1 >= argc || !Number(argv[i + 1], value)) {
                std::fprintf(stderr, "velmoro-studio-hdr: %s needs a number\n%s", argv[i], kUsage);
                return 2;
            }
            ++i;
        } else if (!optionsEnded && argument == "--") {
            // From here on a name that begins with a dash, such as "-x.hdr", is taken as the file.
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            std::fprintf(stderr, "velmoro-studio-hdr: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else if (named || argument.empty()) {
            // Reached by a second file name or an empty one. Command line mistakes return 2, a
            // failed write returns 1.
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
    // The cast drops the fraction, so 1024.5 becomes 1024, differs and is refused. The width must
    // be even because the height is half of it: 9 across would give 4 down and no longer be two to
    // one.
    if (width < 8 || width > 8192 || width != static_cast<double>(static_cast<int>(width)) ||
        static_cast<int>(width) % 2 != 0) {
        std::fprintf(stderr, "velmoro-studio-hdr: --width must be an even whole number from 8 to 8192\n");
        return 2;
    }
    const int across = static_cast<int>(width);
    const std::string file = velmoro::studio::RadianceHdr(
        velmoro::studio::Equirectangular(across, static_cast<float>(turn)), across, across / 2);
    std::ofstream out(named, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Closing flushes what is still buffered, so the test must come after it. A failed open or
    // write leaves the stream failed too, and this one test catches all three.
    out.close();
    if (!out) {
        std::fprintf(stderr, "velmoro-studio-hdr: cannot write %s\n", named);
        return 1;
    }
    return 0;
}
