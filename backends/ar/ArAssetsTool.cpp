// Draws what the AR try-on ships with, into the folder given:
//   velmoro-marker.png   the printable A4 sheet with the marker, at 300 dots per inch
//   velmoro-ar-demo.avi  six seconds of a phone camera swaying over that sheet on a table,
//                        for trying AR on a machine without a camera (--ar-source)

#include "backends/ar/detail/MarkerDesign.h"
#include "backends/ar/detail/SyntheticScene.h"
#include "backends/system/ToolArguments.h"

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
    const velmoro::ToolFolder arguments = velmoro::ReadToolFolder(argc, argv, "velmoro-ar-assets", kUsage);
    if (!arguments.folder)
        return arguments.exitCode;
    const char* named = arguments.folder;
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
