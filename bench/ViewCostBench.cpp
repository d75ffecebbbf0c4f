// What a frame of the watch page costs in the processor, in the real program's window under a
// virtual X display with software OpenGL, on the reference service: the page with its model
// spinning (every frame drawn, as a draft while the model moves), the frame in which the model
// comes to rest (drawn once in full: what every spinning frame cost before drafts), and the same
// page without the model, where only its 2D picture is drawn, and a frame of nothing but a clear
// colour (the least a drawn frame costs); then AR on the demo video, where each new camera
// picture is a frame. CPU time is the whole process's (the renderer's threads included) per
// drawn frame, so it counts what the frame costs, not how long the display waited; it is also
// each run's time, and the program ends with the ratios of the frames to their anchors.
//
// Run: build/release/bench/bench_view (it starts Xvfb and the service itself).

#include "app/Shell.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Camera.h"
#include "platform/ui/RawImage.h"
#include "screens/WatchesPageInfo.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/TempHome.h"
#include "tests/support/VirtualDisplay.h"
#include "viewer/ARcontroller.h"
#include "viewer/ObjectRotationController.h"

#include "app/RedrawGate.h"
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmoro {
namespace {

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr const char* kCategories = "Canvas/UIBackground/CategoriesPage/TabsFrame/CategoryItemsContent/"
                                    "CategoriesScroll/Viewport/CategoriesPageContent/";
constexpr const char* kWatches =
    "Canvas/UIBackground/CategoriesPage/WatchesList/WatchesScroll/Viewport/WatchesListPage/";

// The display, the service and the app on a watch page whose model is in, made once.
struct WatchPageWindow {
    test::VirtualDisplay display;
    test::CatalogueServer service;
    test::TempHome home;
    std::unique_ptr<Shell> shell;
    std::string error;

    WatchPageWindow()
    {
        if (!display.ok()) {
            error = "no virtual display: " + display.error();
            return;
        }
        if (!service.Start()) {
            error = "the reference service did not start";
            return;
        }
        ShellOptions options;
        options.serviceUrl = service.base_url();
        // AR's camera: the demo video the build draws beside the benchmarks.
        const std::filesystem::path video =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../share/velmoro/velmoro-ar-demo.avi";
        if (std::filesystem::exists(video))
            options.arSource = video.string();
        shell = std::make_unique<Shell>(options);
        if (Result<void> started = shell->Start(); !started) {
            error = started.error();
            shell.reset();
            return;
        }
        const std::vector<std::string> script = {
            "wait 2",
            "wait-for Canvas/settingsPanel/helpSkipButton visible 600",
            "wait 10",
            "tap Canvas/settingsPanel/helpSkipButton",
            "tap Canvas/BottomMenu/CategoriesButton",
            "tap Canvas/UIBackground/CategoriesPage/CategoryContent/Categories",
            std::string("wait-for ") + kCategories + "0 visible 600",
            "wait 30",
            std::string("tap ") + kCategories + "0",
            std::string("wait-for ") + kWatches + "0/Info visible 600",
            "wait 30",
            std::string("tap ") + kWatches + "0/PictureButton",
            "wait-for Canvas/WatchPage/Preview/WatchModelView visible 900",
            "wait 30",
        };
        for (const std::string& line : script)
            if (DriverReply reply = shell->driver().Execute(line); !reply.ok) {
                error = line + ": " + reply.message;
                shell.reset();
                return;
            }
    }
};

std::unique_ptr<WatchPageWindow> gWindow;

WatchPageWindow& Window()
{
    if (!gWindow)
        gWindow = std::make_unique<WatchPageWindow>();
    return *gWindow;
}

// Steps `frame` for every iteration and reports the process's CPU time per frame drawn.
template <class Step>
void CpuPerDrawnFrame(benchmark::State& state, Shell& shell, Step step)
{
    std::uint64_t drawn = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        const std::uint64_t before = shell.drawnFrames();
        const double start = ProcessCpuSeconds();
        step();
        const double spent = ProcessCpuSeconds() - start;
        cpu += spent;
        drawn += shell.drawnFrames() - before;
        state.SetIterationTime(std::max(spent, 1e-9));
    }
    state.counters["cpu_ms_per_drawn_frame"] = drawn ? cpu * 1e3 / static_cast<double>(drawn) : 0.0;
    state.counters["drawn_frames"] = static_cast<double>(drawn);
}

void BM_WatchPage(benchmark::State& state)
{
    WatchPageWindow& window = Window();
    if (!window.shell) {
        state.SkipWithError(window.error.c_str());
        return;
    }
    Shell& shell = *window.shell;
    ARcontroller& ar = *ARcontroller::Instance.get();
    SceneObject& holder = *ar.ARObjectParentIn3D.get();
    auto* spin = holder.GetComponent<ObjectRotationController>();
    const int which = static_cast<int>(state.range(0));
    if (which == 0) {
        // Spinning: every frame drawn, the model moving.
        spin->SetEnabled(true);
        shell.StepFrame();
        CpuPerDrawnFrame(state, shell, [&] { shell.StepFrame(); });
    } else if (which == 1) {
        // At rest after a move: the frame drawn in full. Each step turns the model and draws
        // that draft, waits out the frames the scene must hold still, then draws the still
        // picture in full; only that last frame is timed.
        spin->SetEnabled(false);
        shell.StepFrame();
        shell.StepFrame();
        std::uint64_t drawn = 0;
        double cpu = 0.0;
        for (auto _ : state) {
            holder.transform().RotateAround(ObjectRotationController::rotateCenter, {0, 1, 0}, 1.0f);
            for (int n = 0; n < RedrawGate::kRestFrames; ++n)
                shell.StepFrame();
            const std::uint64_t before = shell.drawnFrames();
            const double start = ProcessCpuSeconds();
            shell.StepFrame();
            const double spent = ProcessCpuSeconds() - start;
            cpu += spent;
            drawn += shell.drawnFrames() - before;
            state.SetIterationTime(std::max(spent, 1e-9));
        }
        state.counters["cpu_ms_per_drawn_frame"] = drawn ? cpu * 1e3 / static_cast<double>(drawn) : 0.0;
        state.counters["drawn_frames"] = static_cast<double>(drawn);
    } else if (which == 3) {
        // A frame of nothing but the page's clear colour, drawn and put in the window; the
        // camera off, so that no 3D is drawn under it.
        spin->SetEnabled(false);
        Camera* camera = ar.camera.get();
        camera->SetEnabled(false);
        shell.StepFrame();
        CpuPerDrawnFrame(state, shell, [&] { shell.DrawClearFrame(); });
        camera->SetEnabled(true);
        shell.StepFrame();
    } else {
        // Without the model: the camera off, the page's 2D picture drawn every frame (a shade of
        // the preview's background alternates so that each frame differs).
        spin->SetEnabled(false);
        Camera* camera = ar.camera.get();
        camera->SetEnabled(false);
        RawImage* stage = WatchesPageInfo::Instance->WatchModelView->GetComponent<RawImage>();
        stage->object().SetActive(false);
        RawImage* preview = stage->object().parent()->GetComponent<RawImage>();
        const Color shade = preview->color;
        int n = 0;
        CpuPerDrawnFrame(state, shell, [&] {
            preview->color.a = (++n & 1) ? 0.999f : 1.0f;
            shell.StepFrame();
        });
        preview->color = shade;
        stage->object().SetActive(true);
        camera->SetEnabled(true);
    }
}

BENCHMARK(BM_WatchPage)
    ->ArgName("spinning0_rest1_nomodel2_clear3")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(240)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// AR on the demo video (30 pictures a second, the marker in sight): every new picture is a frame.
void BM_ArView(benchmark::State& state)
{
    WatchPageWindow& window = Window();
    if (!window.shell) {
        state.SkipWithError(window.error.c_str());
        return;
    }
    Shell& shell = *window.shell;
    for (const char* line : {"tap Canvas/WatchPage/Buttons/WatchTryButton",
                             "wait-for Canvas/AR3DPage/ScanMarker/ThreeD visible 900", "wait 60"})
        if (DriverReply reply = shell.driver().Execute(line); !reply.ok) {
            state.SkipWithError((std::string(line) + ": " + reply.message).c_str());
            return;
        }
    CpuPerDrawnFrame(state, shell, [&] { shell.StepFrame(); });
}
BENCHMARK(BM_ArView)->Iterations(240)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoro

int main(int argc, char** argv)
{
    // Each run's time is the process's CPU time per iteration, one drawn frame each.
    const int code = velmoro::bench::RunWithRatios(argc, argv, [](const velmoro::bench::RatioReporter& reporter) {
        const std::string page = "BM_WatchPage/spinning0_rest1_nomodel2_clear3:";
        const std::string tail = "/iterations:240/manual_time";
        reporter.PrintRatio(page + "0" + tail, page + "2" + tail); // spinning beside the page without the model
        reporter.PrintRatio(page + "0" + tail, page + "3" + tail); // spinning beside a clear-only frame
        reporter.PrintRatio(page + "2" + tail, page + "3" + tail); // the page without the model beside it
        reporter.PrintRatio(page + "1" + tail, page + "0" + tail); // the frame at rest, in full, beside a draft
        reporter.PrintRatio("BM_ArView/iterations:240/manual_time", page + "0" + tail); // AR beside spinning
    });
    // The app goes before the program's statics: its AR threads use OpenCV's.
    velmoro::gWindow.reset();
    return code;
}
