// Tracking one 1280 × 720 camera picture (detection with corner refinement, the pose, the
// smoothing and hysteresis) against OpenCV's bare detectMarkers of the same picture with its
// default settings: what the tracker adds on top of finding the square.

#include "backends/ar/detail/MarkerDesign.h"
#include "backends/ar/detail/MarkerTracker.h"
#include "backends/ar/detail/SyntheticScene.h"

#include <benchmark/benchmark.h>

#include <opencv2/aruco.hpp>

namespace {

using namespace velmoro::ar;

const cv::Mat& Picture()
{
    static const cv::Mat picture = [] {
        SyntheticScene scene(ModelFromFieldOfView(1280, 720, 64.0));
        return scene.Render(LookingAtMarker(0.45, 55, 20), 3.0, 0.8);
    }();
    return picture;
}

void BM_BareDetectMarkers(benchmark::State& state)
{
    const auto dictionary = MarkerDictionary();
    const auto parameters = cv::aruco::DetectorParameters::create();
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    for (auto _ : state) {
        cv::aruco::detectMarkers(Picture(), dictionary, corners, ids, parameters);
        benchmark::DoNotOptimize(ids.data());
    }
    if (ids.empty())
        state.SkipWithError("the marker was not found");
}
BENCHMARK(BM_BareDetectMarkers)->Unit(benchmark::kMillisecond);

void BM_TrackOnePicture(benchmark::State& state)
{
    MarkerTracker tracker(ModelFromFieldOfView(1280, 720, 64.0), kMarkerSide);
    double seconds = 0.0;
    bool found = false;
    for (auto _ : state) {
        auto outcome = tracker.Track(Picture(), seconds += 1.0 / 30.0);
        found = outcome.raw.has_value();
        benchmark::DoNotOptimize(outcome);
    }
    if (!found)
        state.SkipWithError("the marker was not found");
}
BENCHMARK(BM_TrackOnePicture)->Unit(benchmark::kMillisecond);

} // namespace
