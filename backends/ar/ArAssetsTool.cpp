// Draws what the AR try-on ships with, into the folder given:
//   velmoro-marker.png   the printable A4 sheet with the marker, at 300 dots per inch
//   velmoro-ar-demo.avi  six seconds of a phone camera swaying over that sheet on a table,
//                        for trying AR on a machine without a camera (--ar-source)

#include "backends/ar/MarkerDesign.h"
#include "backends/ar/SyntheticScene.h"

#include <opencv2/videoio.hpp>

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

constexpr const char* kUsage = "usage: velmoro-ar-assets [--] FOLDER\n"
                               "Draws the printable AR marker sheet (velmoro-marker.png) and the demo video\n"
                               "(velmoro-ar-demo.avi) into FOLDER, creating it.\n";

} // namespace

int main(int argc, char** argv)
{
    using namespace velmoro::ar;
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
            std::fprintf(stderr, "velmoro-ar-assets: unknown option %s\n%s", argv[i], kUsage);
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
    const std::filesystem::path folder = named;
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    constexpr double kPrintDpi = 300.0;
    if (auto written = WritePngWithResolution(DrawSheet(kPrintDpi), kPrintDpi, folder / "velmoro-marker.png");
        !written) {
        std::fprintf(stderr, "velmoro-ar-assets: %s\n", written.error().c_str());
        return 1;
    }

    // A phone held upright: a portrait picture through a lens 50 degrees across.
    constexpr int kWidth = 540, kHeight = 960, kRate = 30, kSeconds = 6;
    SyntheticScene scene(ModelFromFieldOfView(kWidth, kHeight, 50.0), 150.0);
    const std::filesystem::path video = folder / "velmoro-ar-demo.avi";
    cv::VideoWriter writer(video.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kRate,
                           {kWidth, kHeight});
    if (!writer.isOpened()) {
        std::fprintf(stderr, "velmoro-ar-assets: cannot write %s\n", video.string().c_str());
        return 1;
    }
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, 85);
    for (int n = 0; n < kRate * kSeconds; ++n)
        writer.write(scene.Render(DemoPose(double(n) / kRate), 0.0, 0.7));
    return 0;
}
