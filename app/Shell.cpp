#include "Shell.h"

#include "AppIcon.h"
#include "AppScene.h"
#include "ToastOverlay.h"
#include "ToolkitInspector.h"
#include "WindowTitle.h"
#include "backends/BundleCache.h"
#include "backends/CurlHttpClient.h"
#include "backends/ProtectedCredentials.h"
#include "backends/SqliteStoredSettings.h"
#include "backends/SystemReachability.h"
#include "backends/XdgSystemOpener.h"
#include "backends/ar/ArTrackingPlugin.h"
#include "backends/capture/PngFile.h"
#include "backends/gl/EglOffscreenContext.h"
#include "backends/gl/GlRenderer.h"
#include "backends/gl/GlSceneRenderer.h"
#include "backends/model/GltfModelLoader.h"
#include "backends/phone/DesktopShareSheet.h"
#include "backends/phone/FileGallery.h"
#include "backends/phone/LibnotifyNotices.h"
#include "backends/phone/SimulatedOrientation.h"
#include "backends/sdl/SdlInput.h"
#include "backends/sdl/SdlWindow.h"
#include "backends/system/CommandLine.h"
#include "backends/system/LinkSocket.h"
#include "backends/system/PortalFileChooser.h"
#include "backends/system/SheetFileChooser.h"
#include "backends/text/FontTextEngine.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/ScreenCapture.h"
#include "platform/TextEngine.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/render/Camera.h"
#include "platform/ui/UiSystem.h"
#include "scene/DemoScene.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <poll.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace velmoro {

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) { gStopRequested = 1; }

// SIGINT and SIGTERM end the app at the next frame, in every mode: the frame loop never runs
// long (a long page is built a slice a frame), and every loop steps frames through Frame,
// which reads the flag. Without SA_RESTART, a blocking read of a script line returns at the
// signal, so a script waiting for its next command ends too. Installed before the window
// exists, so the window's library leaves these signals to us.
void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::filesystem::path SocketPath()
{
    std::filesystem::path dir = Paths::RuntimeDir();
    if (!std::getenv("XDG_RUNTIME_DIR"))
        Paths::EnsurePrivateDir(dir);
    return dir / "velmoro.sock";
}

} // namespace

// The shell's own frame work: filling the input, delivering links, drawing.
class ShellSystems final : public FrameSystem {
public:
    explicit ShellSystems(Shell& shell) : shell_(shell)
    {
        Engine& engine = *shell.engine_;
        engine.AddSystem(FramePhase::Input, *this);
        engine.AddSystem(FramePhase::Services, *this);
        engine.AddSystem(FramePhase::Render, *this);
    }
    ~ShellSystems() override { shell_.engine_->RemoveSystem(*this); }
    ShellSystems(const ShellSystems&) = delete;
    ShellSystems& operator=(const ShellSystems&) = delete;

    void RunPhase(FramePhase phase, Engine& engine) override
    {
        switch (phase) {
        case FramePhase::Input: Input(); break;
        case FramePhase::Services: Services(); break;
        case FramePhase::Render: Render(engine); break;
        default: break;
        }
    }

private:
    void Input()
    {
        InputState& input = shell_.input_;
        input.BeginFrame();
        if (shell_.window_) {
            shell_.sdlInput_->EmitFrame(input);
        } else {
            input.screenSize = {static_cast<float>(Shell::kWidthPoints), static_cast<float>(Shell::kHeightPoints)};
            input.pixelsPerPoint = 1.0f;
        }
        if (shell_.driver_)
            shell_.driver_->ContributeInput(input);
    }

    void Services()
    {
        std::deque<std::string> links;
        links.swap(shell_.queuedLinks_);
        if (shell_.linkSocket_)
            for (std::string& line : shell_.linkSocket_->Poll()) {
                // Another launch: with or without a link, the user wants to see the app.
                if (shell_.window_)
                    shell_.window_->Raise();
                if (line.empty())
                    continue;
                if (!DeepLinks::LooksLikeLink(line)) {
                    Log::Error("deep links: a second launch sent something that is not a link; ignored");
                    continue;
                }
                links.push_back(std::move(line));
            }
        for (const std::string& url : links) {
            Log::Info("deep links: activated by ", url);
            shell_.deepLinks_.Activate(url);
        }
    }

    void Render(Engine& engine)
    {
        shell_.drewFrame_ = false;
        if (!shell_.renderer_)
            return;
        Vector2 size = shell_.input_.screenSize;
        std::vector<const DrawList*> lists;
        lists.push_back(&shell_.ui_->drawList());
        lists.push_back(&shell_.toast_->Build(engine.time(), size, shell_.input_.pixelsPerPoint));
        // Nothing to see (minimised, hidden), or the same picture as the last frame: the last
        // frame stays in the renderer's target for captures and screenshots. A 3D scene in
        // motion is drawn as a draft; the frame in which it comes to rest, in full.
        if (shell_.window_ && !shell_.window_->visible())
            return;
        bool drawsOnScreen = false;
        const std::uint64_t scene = shell_.sceneRenderer_ ? RedrawGate::SceneFingerprint(engine, &drawsOnScreen) : 0;
        const RedrawGate::Frame frame = shell_.redraw_.Decide(lists, size, scene);
        if (!frame.draw)
            return;
        if (shell_.sceneRenderer_)
            shell_.sceneRenderer_->SetQuality(frame.sceneInMotion ? GlSceneRenderer::Quality::Draft
                                                                  : GlSceneRenderer::Quality::Full);
        // Only the 3D views that show in the UI moved: the rest of the frame stays as drawn.
        const int width = static_cast<int>(size.x), height = static_cast<int>(size.y);
        std::vector<GlRenderer::DamageRegion> moved;
        if (frame.sceneInMotion && !frame.listsChanged && !drawsOnScreen)
            for (const RedrawGate::Damage& region : RedrawGate::RenderTargetDamage(lists, engine))
                moved.push_back({region.rect, region.firstItem});
        if (!moved.empty())
            shell_.renderer_->RenderDamage(lists, width, height, moved);
        else
            shell_.renderer_->Render(lists, width, height);
        shell_.drewFrame_ = true;
        ++shell_.drawnFrames_;
    }

    Shell& shell_;
};

namespace {

// The list as it would be laid out at `factor` times its pixels: every place, size, radius, line
// and font grows alike, so text and edges are drawn sharp at the new size.
DrawList Scaled(const DrawList& list, float factor)
{
    auto grow = [factor](Rect r) { return Rect{r.x * factor, r.y * factor, r.width * factor, r.height * factor}; };
    DrawList scaled = list;
    for (DrawItem& item : scaled.items) {
        item.clip = grow(item.clip);
        item.quad.rect = grow(item.quad.rect);
        item.quad.cornerRadius *= factor;
        item.quad.outlineWidth *= factor;
        item.text.rect = grow(item.text.rect);
        item.text.fontSize *= factor;
    }
    return scaled;
}

} // namespace

class ShellCapture final : public ScreenCapture {
public:
    explicit ShellCapture(Shell& shell) : shell_(shell) {}
    TexturePtr CaptureScreen() override { return shell_.renderer_ ? shell_.renderer_->ReadPixels() : nullptr; }
    TexturePtr CaptureAppScreen() override
    {
        GlRenderer* renderer = shell_.renderer_.get();
        if (!renderer || !shell_.drewFrame_ || !shell_.toast_->showing())
            return CaptureScreen();
        // The frame drawn again without the toast; the next frame draws it with the toast.
        const Vector2 size = shell_.input_.screenSize;
        renderer->Render({&shell_.ui_->drawList()}, static_cast<int>(size.x), static_cast<int>(size.y));
        shell_.redraw_.Invalidate();
        return renderer->ReadPixels();
    }
    // The app's picture (no toast) drawn again offscreen at the photo's density: the UI's list
    // scaled from the screen's pixels, the 3D views in full.
    TexturePtr CapturePhoto(float pixelsPerPoint) override
    {
        GlRenderer* renderer = shell_.renderer_.get();
        const Vector2 size = shell_.input_.screenSize;
        if (!renderer || size.x <= 0.0f || pixelsPerPoint <= 0.0f)
            return CaptureAppScreen();
        const int width = static_cast<int>(std::lround(Shell::kWidthPoints * pixelsPerPoint));
        const int height = static_cast<int>(std::lround(Shell::kHeightPoints * pixelsPerPoint));
        const DrawList list = Scaled(shell_.ui_->drawList(), static_cast<float>(width) / size.x);
        if (shell_.sceneRenderer_)
            shell_.sceneRenderer_->SetQuality(GlSceneRenderer::Quality::Full);
        TexturePtr photo = renderer->RenderOffscreen({&list}, width, height);
        // The 3D targets were drawn again for the photo: the next frame draws the screen anew.
        shell_.redraw_.Invalidate();
        return photo ? photo : CaptureAppScreen();
    }

private:
    Shell& shell_;
};

Shell::Shell(ShellOptions options) : options_(std::move(options))
{
    service_.url = options_.serviceUrl.empty() ? BuildServiceUrl() : options_.serviceUrl;
}

Shell::~Shell()
{
    // What hooks into the engine or serves its scene goes first; the scene goes last, with the
    // engine. That is safe: the engine runs no hook while it takes the scene down, so nothing in
    // the scene calls a service that has gone.
    driver_.reset();
    urlOpener_.reset(); // it reports into the engine's services phase
    shareSheet_.reset();
    gallery_.reset();
    notices_.reset(); // after the gallery, which tells its last photos through it
    sheetChooser_.reset(); // before the desktop's, which it asks first
    fileChooser_.reset();
    orientation_.reset();
    inspector_.reset();
    animation_.reset();
    http_.reset();
    settings_.reset();
    credentials_.reset();
    reachability_.reset();
    if (sdlInput_)
        sdlInput_->pointers().mirrorCentreAt = nullptr;
    ui_.reset();
    systems_.reset();
    engine_.reset();
}

namespace {

// The one way the shell installs a platform service: `impl` comes into the engine's registry as
// `Interface`. A backend with an Install(Engine&) of its own installs itself, which also keeps
// the engine or hooks the frame phases it works in; any other is entered in the registry, and
// one that works in a frame phase (`phase`) becomes that phase's system too. Either way the
// registry serves `impl` as `Interface` afterwards. The registry does not own it.
template <class Interface, class Impl>
void InstallService(Engine& engine, Impl& impl, std::optional<FramePhase> phase = std::nullopt)
{
    static_assert(std::is_base_of_v<Interface, Impl>);
    if constexpr (requires { impl.Install(engine); }) {
        impl.Install(engine);
    } else {
        engine.services().Set<Interface>(&impl);
        if constexpr (std::is_base_of_v<FrameSystem, Impl>) {
            if (phase)
                engine.AddSystem(*phase, impl);
        }
    }
    assert(engine.services().TryGet<Interface>() == &impl);
    (void)phase;
}

} // namespace

Result<void> Shell::Start()
{
    StartLinks();
    if (Result<void> target = MakeTarget(); !target.ok())
        return target;
    if (Result<void> renderers = MakeRenderers(); !renderers.ok())
        return renderers;
    MakeEngine();
    InstallPlatformServices();
    if (options_.demoScene) {
        engine_->LoadScene(BuildDemoScene);
        return {};
    }
    InstallShopServices();
    engine_->LoadScene(BuildAppScene);
    return {};
}

void Shell::StartLinks()
{
    deepLinks_.SetLaunchAddress(options_.launchLink);
    urlOpener_ = std::make_unique<XdgSystemOpener>();
    if (!linksClaimed_)
        ClaimLinkSocket();
    if (!linkSocket_)
        Log::Info("deep links: links from other launches will not arrive here (", linkSocketWhy_, ")");
}

Result<void> Shell::MakeTarget()
{
    if (!options_.headless) {
        window_ = VELMORO_TRY(SdlWindow::Create(kAppTitle, kWidthPoints, kHeightPoints));
        if (!window_->vsync())
            Log::Info("window: no vsync; frames are paced by a timer");
        window_->SetIcon(AppIcon::Draw(64));
        sdlInput_ = std::make_unique<SdlInput>(Vector2(kWidthPoints, kHeightPoints));
        sdlInput_->SetGeometry(window_->windowSize(), window_->drawableSize());
        return {};
    }
    Result<std::unique_ptr<EglOffscreenContext>> offscreen = EglOffscreenContext::Create();
    if (offscreen) {
        offscreen_ = std::move(offscreen).value();
    } else {
        noRendererReason_ = offscreen.error();
        Log::Info("headless: drawing is off (", noRendererReason_, ")");
    }
    return {};
}

Result<void> Shell::MakeRenderers()
{
    if (Result<std::unique_ptr<FontTextEngine>> fonts = FontTextEngine::Create()) {
        fontText_ = std::move(fonts).value();
        text_ = fontText_.get();
    } else {
        fallbackText_ = std::make_unique<MonospaceTextEngine>();
        text_ = fallbackText_.get();
        Log::Error("text: ", fonts.error(), "; text is measured but not drawn");
    }
    if (window_ || offscreen_) {
        if (Result<std::unique_ptr<GlRenderer>> renderer = GlRenderer::Create(fontText_.get())) {
            renderer_ = std::move(renderer).value();
        } else {
            Log::Error("renderer: ", renderer.error());
            noRendererReason_ = "the renderer could not be set up";
            if (window_)
                return Error{noRendererReason_};
        }
    }
    if (renderer_) {
        if (Result<std::unique_ptr<GlSceneRenderer>> scene = GlSceneRenderer::Create()) {
            sceneRenderer_ = std::move(scene).value();
            renderer_->SetUnderlay([this](unsigned framebuffer, int width, int height) {
                sceneRenderer_->Render(*engine_, framebuffer, width, height, renderer_->textureCache());
            });
        } else {
            Log::Error("3D renderer: ", scene.error(), "; models are not drawn");
        }
    }
    toast_ = std::make_unique<ToastOverlay>(*text_);
    capture_ = std::make_unique<ShellCapture>(*this);
    return {};
}

void Shell::MakeEngine()
{
    if (window_)
        engine_ = std::make_unique<Engine>(std::make_unique<SteadyFrameClock>());
    else
        engine_ = std::make_unique<Engine>(std::make_unique<FixedFrameClock>(1.0 / 60.0));
}

void Shell::InstallPlatformServices()
{
    Engine& engine = *engine_;
    // What the shell itself serves.
    InstallService<InputState>(engine, input_);
    InstallService<TextEngine>(engine, *text_);
    InstallService<Toast>(engine, *toast_);
    InstallService<ScreenCapture>(engine, *capture_);
    InstallService<DeepLinks>(engine, deepLinks_);
    InstallService<SystemOpener>(engine, *urlOpener_);
    if (sceneRenderer_)
        InstallService<RenderAssets>(engine, *sceneRenderer_);

    // The models, AR and the phone's services.
    modelLoader_ = std::make_unique<GltfModelLoader>();
    InstallService<ModelBundleLoader>(engine, *modelLoader_);
    ArTrackingConfig ar;
    ar.calibrationFile = options_.arCalibration;
    if (options_.arFieldOfView)
        ar.fieldOfView = *options_.arFieldOfView;
    arTracking_ = std::make_unique<ArTrackingPlugin>(
        ar, options_.arModule.empty() ? ArTrackingPlugin::DefaultModule() : std::filesystem::path(options_.arModule));
    InstallService<ArTrackingEngine>(engine, *arTracking_, FramePhase::Services);
    orientation_ = std::make_unique<SimulatedOrientation>();
    InstallService<OrientationService>(engine, *orientation_);
    if (sdlInput_)
        sdlInput_->onOrientationKey = [device = orientation_.get()](int dx, int dy) { device->OnArrowKey(dx, dy); };
    notices_ = std::make_unique<LibnotifyNotices>(engine);
    InstallService<DesktopNotices>(engine, *notices_);
    // The desktop's dialog, asked first by the app's own chooser, which serves the app.
    fileChooser_ = std::make_unique<PortalFileChooser>(engine);
    sheetChooser_ = std::make_unique<SheetFileChooser>(engine, fileChooser_.get());
    InstallService<FileChooser>(engine, *sheetChooser_);
    gallery_ = std::make_unique<FileGallery>(engine);
    shareSheet_ = std::make_unique<DesktopShareSheet>(engine, *gallery_);
    InstallService<ShareSheet>(engine, *shareSheet_);
    // A notice never lies on a control, nor on the share sheet's card.
    toast_->keepClear = [this] {
        std::vector<Rect> clear;
        if (ui_)
            clear = ToastOverlay::ControlsOnScreen(*engine_, *ui_);
        if (std::optional<Rect> card = shareSheet_ ? shareSheet_->cardRect() : std::nullopt)
            clear.push_back(*card);
        return clear;
    };

    // The shell's input runs before the toolkit routes it: systems of a phase run in the order
    // they were added.
    systems_ = std::make_unique<ShellSystems>(*this);
    ui_ = std::make_unique<UiSystem>(engine);
    if (sdlInput_)
        // The mouse's mirrored second finger lands on the area the mouse pressed: a pinch on the
        // watch page's preview stays off the details list below it.
        sdlInput_->pointers().mirrorCentreAt = [ui = ui_.get()](Vector2 at) -> std::optional<Vector2> {
            std::optional<Rect> area = ui->TouchAreaAt(at);
            if (!area)
                return std::nullopt;
            return Vector2(area->x + area->width * 0.5f, area->y + area->height * 0.5f);
        };
    animation_ = std::make_unique<AnimationSystem>(engine);
    inspector_ = std::make_unique<ToolkitInspector>(*ui_);
    InstallService<UiInspector>(engine, *inspector_);
    driver_ = std::make_unique<AutomationDriver>(*this);
}

void Shell::InstallShopServices()
{
    Engine& engine = *engine_;
    // Every path under the XDG folders, so a run can be redirected whole. The settings open
    // first: the HTTP client's bundle cache takes its limit from them.
    credentials_ = OpenProtectedCredentialStore();
    settings_ = std::make_unique<SqliteStoredSettings>(SqliteStoredSettings::DefaultFile(), *credentials_);
    InstallService<StoredSettings>(engine, *settings_);
    HttpOptions http;
    http.maxBundleCacheBytes = BundleCache::LimitFromSettings(*settings_);
    http_ = std::make_unique<CurlHttpClient>(engine, http); // it enters the registry as it is made
    // The AR pictures' source: the command line's for this run, else the settings' choice.
    arTracking_->SetSource(options_.arSource ? *options_.arSource : settings_->GetString(kArSourceSetting));
    reachability_ = std::make_unique<SystemReachability>();
    InstallService<Reachability>(engine, *reachability_);
    // The service: the command line's, else the environment's, else the setting's, else the build's.
    const char* environment = std::getenv(kServiceUrlEnvironment);
    ServiceUrlChoice service = ChooseServiceUrl(options_.serviceUrl, environment ? environment : "",
                                                settings_->GetString(kServiceUrlSetting), CheckServiceAddress);
    for (const std::string& refused : service.refused)
        Log::Error("catalogue service not used: ", refused);
    service_ = {service.url, service.origin, CheckServiceAddress};
    Log::Info("catalogue service: ", service_.url);
    InstallService<ServiceAddress>(engine, service_);
}

Vector2 Shell::screenSize() const { return input_.screenSize; }
float Shell::pixelsPerPoint() const { return input_.pixelsPerPoint; }

void Shell::QueueLink(const std::string& url) { queuedLinks_.push_back(url); }

void Shell::StepFrame()
{
    Frame();
    if (window_ && open_) // a closed or stopped app runs no frames: nothing to wait for
        Pace();
}

void Shell::Frame()
{
    if (gStopRequested)
        open_ = false;
    if (!open_)
        return;
    if (window_) {
        open_ = window_->PollEvents(*sdlInput_);
        if (!open_)
            return;
    }
    engine_->Step();
    // Ctrl+Q ends the app, as closing the window does.
    if (std::any_of(input_.keys.begin(), input_.keys.end(), [](const KeyPress& k) { return k.key == Key::Quit; }))
        open_ = false;
    if (!window_) {
        input_.clipboardOut.clear();
        return;
    }
    sdlInput_->AfterFrame(input_);
    if (drewFrame_) // a page that opened or closed drew its frame
        window_->SetTitle(PageTitle());
    // The window shows the last frame again after it was resized or uncovered.
    bool exposed = window_->TakeExposed();
    if (drewFrame_)
        lastDrawn_ = Now();
    if (renderer_ && window_->visible() && (drewFrame_ || exposed)) {
        PresentToWindow();
        window_->Swap();
    }
}

void Shell::PresentToWindow()
{
    Vector2 size = window_->drawableSize();
    const Letterbox& box = sdlInput_->letterbox();
    renderer_->Present(static_cast<int>(size.x), static_cast<int>(size.y), static_cast<int>(box.offset.x),
                       static_cast<int>(box.offset.y));
}

bool Shell::Idle() const
{
    if (window_ && !window_->visible())
        return true;
    return Now() - lastDrawn_ >= kSettleSeconds && !(sdlInput_ && sdlInput_->pointers().anyDown()) &&
        !(http_ && http_->inFlight() > 0) && !toast_->showing() && !(gallery_ && gallery_->pending() > 0);
}

void Shell::Pace()
{
    // Vsync holds frames back where the display has it; where swaps do not wait (no vsync, or
    // a virtual display, or a frame that was not drawn) a timer keeps the frame rate at the
    // display's.
    double target = 1.0 / static_cast<double>(window_ ? window_->refreshRate() : 60);
    double now = Now();
    double elapsed = now - lastFrameEnd_;
    if (lastFrameEnd_ > 0.0 && elapsed < target - 0.001)
        std::this_thread::sleep_for(std::chrono::duration<double>(target - elapsed));
    lastFrameEnd_ = Now();
}

void Shell::PaceInteractive()
{
    if (!Idle()) {
        Pace();
        return;
    }
    // Any input wakes the app at once; otherwise the next frame comes a little later.
    window_->WaitForEvent(kIdleFrameSeconds);
    lastFrameEnd_ = Now();
}

Result<void> Shell::SaveScreenshot(const std::filesystem::path& file, Shot shot)
{
    if (!renderer_)
        return Error{"screenshots need drawing, and it is off: " +
                     (noRendererReason_.empty() ? std::string("no OpenGL context") : noRendererReason_)};
    TexturePtr frame = renderer_->ReadPixels();
    if (!frame) {
        StepFrame();
        frame = renderer_->ReadPixels();
    }
    if (!frame)
        return Error{"nothing has been drawn yet"};
    if (shot == Shot::Window && window_) {
        // The window as shown: the frame put into the back buffer once more and read from there.
        PresentToWindow();
        Vector2 size = window_->drawableSize();
        frame = renderer_->ReadWindow(static_cast<int>(size.x), static_cast<int>(size.y));
        if (!frame)
            return Error{"the window could not be read"};
    }
    return PngFile::Write(*frame, file);
}

bool Shell::Answer(const DriverReply& reply)
{
    if (!reply.answered)
        return true;
    if (!reply.output.empty())
        std::fputs((reply.output + "\n").c_str(), stdout);
    if (reply.ok)
        std::fputs("ok\n", stdout);
    else
        std::fprintf(stdout, "error: %s\n", reply.message.c_str());
    std::fflush(stdout);
    return reply.ok;
}

int Shell::RunScript()
{
    const std::string& source = *options_.script;
    bool fromStdin = source == "-";
    std::ifstream file;
    if (!fromStdin) {
        file.open(source);
        if (!file) {
            std::fprintf(stderr, "velmoro: cannot read the script %s\n", source.c_str());
            return 2;
        }
    }
    auto run = [&](const std::string& line) -> int {
        DriverReply reply = driver_->Execute(line);
        const bool done = Answer(reply);
        if (gStopRequested)
            return 0; // asked to stop: whatever the command was doing ends with the app
        if (!done)
            return 1;
        if (reply.quit)
            return 0;
        if (!open_) {
            std::fprintf(stderr, "velmoro: the window was closed before the script ended\n");
            return 1;
        }
        return -1;
    };

    // A script file that only quits ends before the first frame: the app set up, nothing drawn
    // or asked for (what start-up costs before any frame, for the start-up benchmark).
    if (!fromStdin && file.peek() == 'q') {
        std::string line;
        const std::streampos start = file.tellg();
        if (std::getline(file, line) && line == "quit" && file.peek() == std::ifstream::traits_type::eof())
            return run(line);
        file.clear();
        file.seekg(start);
    }
    // The first frame lays the scene out, so the first command finds everything on screen.
    StepFrame();

    if (!fromStdin || !window_) {
        // Frames advance only through the commands: a run is the same every time.
        std::istream& in = fromStdin ? std::cin : file;
        std::string line;
        while (!gStopRequested && std::getline(in, line))
            if (int code = run(line); code >= 0)
                return code;
        return 0;
    }

    // A window with commands on standard input: frames go on while we wait for the next line.
    std::string buffer;
    for (;;) {
        pollfd entry{STDIN_FILENO, POLLIN, 0};
        bool eof = false;
        while (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP))) {
            char chunk[4096];
            ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) {
                eof = true;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        for (std::size_t newline; (newline = buffer.find('\n')) != std::string::npos;) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            if (int code = run(line); code >= 0)
                return code;
        }
        if (eof) {
            if (!buffer.empty())
                if (int code = run(buffer); code >= 0)
                    return code;
            return 0;
        }
        // Between commands the app paces as it does without a script: an idle one sleeps until
        // input comes (the next line is read within an idle frame's time), so a driven window
        // costs what the same window costs a person.
        Frame();
        if (!open_)
            return 0;
        PaceInteractive();
    }
}

int Shell::RunInteractive()
{
    if (window_) {
        while (open_) {
            Frame();
            PaceInteractive();
        }
        return 0;
    }
    // Headless without a script: frames at the display rate until asked to stop.
    while (!gStopRequested) {
        double start = Now();
        StepFrame();
        double left = 1.0 / 60.0 - (Now() - start);
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
    return 0;
}

LinkSocket::Claim Shell::ClaimLinkSocket()
{
    linksClaimed_ = true;
    LinkSocket::ListenResult result = LinkSocket::Listen(SocketPath());
    linkSocket_ = std::move(result.socket);
    linkSocketWhy_ = std::move(result.why);
    return result.claim;
}

int Shell::HandOver()
{
    const std::string& link = options_.launchLink;
    Result<void> forwarded = LinkSocket::Forward(SocketPath(), link, std::chrono::milliseconds(3000));
    if (!forwarded) {
        std::fprintf(stderr, "velmoro: Velmoro is running already but did not take %s (%s)\n",
                     link.empty() ? "the request to come to the front" : "the link", forwarded.error().c_str());
        return 1;
    }
    std::printf(link.empty() ? "velmoro: Velmoro is running already; it was asked to come to the front\n"
                             : "velmoro: handed the link to the app that is running\n");
    return 0;
}

int Shell::Run()
{
    // One app a user: a later launch hands its link to the running app and ends. Scripted runs
    // are automation and always run; they take links from other launches only when no app
    // does.
    CatchStopSignals(); // first: once the link socket is there, a signal finds its handler
    if (ClaimLinkSocket() == LinkSocket::Claim::AnotherAppRuns && !options_.script)
        return HandOver();
    Result<void> started = Start();
    if (!started) {
        std::fprintf(stderr, "velmoro: %s\n", started.error().c_str());
        return 1;
    }
    return options_.script ? RunScript() : RunInteractive();
}

} // namespace velmoro
