#pragma once

// The desktop shell: it owns the engine and everything the engine's platform services run on.
// With a window: an SDL2 window shaped like a phone in portrait, OpenGL 3.3 core, mouse and touch
// as fingers. The phone's screen (kWidthPoints × kHeightPoints logical pixels) is scaled to fit
// a window of any size, with bars of the page's background beside it. A frame is drawn only
// when what it shows changed (RedrawGate.h); while the window is minimised or hidden nothing is
// drawn. Frames run at the display's rate (vsync, or a timer where vsync does not hold them
// back) while anything moves, a finger is down, a request is on its way or a toast shows; an
// idle app sleeps until input comes, stepping kIdleFrameSeconds apart so that waiting tasks
// and timed changes still go on.
// Headless: the same frames with a fixed clock and no window, drawn offscreen when an OpenGL
// context can be made without a display, so screenshots and captures still work.
//
// The shell installs these services: InputState, TextEngine, Toast, ScreenCapture, DeepLinks,
// SystemOpener, the phone's gallery, share sheet and (simulated, Shift+arrows) orientation,
// the toolkit (UiSystem) with its inspector, and the animation system; for the
// shop also the HTTP client, the stored settings (tokens in the protected credential store) and
// network reachability, all under the XDG folders, and the service address of --service. With
// --script it runs the automation driver; a link on the command line is the launch address, or
// is handed to an app that is running already (one app a user: a second launch ends once it
// has handed over its link).

#include "AutomationDriver.h"
#include "RedrawGate.h"
#include "backends/system/LinkSocket.h"
#include "platform/DeepLinks.h"
#include "platform/Input.h"
#include "platform/ShellOptions.h"
#include "platform/ui/Theme.h"
#include "service/ServiceAddress.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace velmoro {

class Engine;
class EglOffscreenContext;
class FontTextEngine;
class GlRenderer;
class GlSceneRenderer;
class GltfModelLoader;
class ArTrackingPlugin;
class SdlInput;
class SdlWindow;
class TextEngine;
class ToastOverlay;
class UiSystem;
class AnimationSystem;
class CredentialStore;
class CurlHttpClient;
class SqliteStoredSettings;
class LibnotifyNotices;
class PortalFileChooser;
class SheetFileChooser;
class SystemReachability;
class ToolkitInspector;
class XdgSystemOpener;
class ShellSystems;
class ShellCapture;
class FileGallery;
class DesktopShareSheet;
class SimulatedOrientation;

class Shell final : public DriverHost {
public:
    static constexpr int kWidthPoints = theme::kFrameWidth;
    static constexpr int kHeightPoints = theme::kFrameHeight;
    // Seconds between the frames of an idle app, and how long after the last drawn frame the
    // app counts as idle.
    static constexpr double kIdleFrameSeconds = 0.1;
    static constexpr double kSettleSeconds = 0.25;

    explicit Shell(ShellOptions options);
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs until the window closes, the script ends or quits, or (headless, no script) the
    // process is asked to stop. Returns the exit code.
    int Run();

    // Sets everything up and loads the scene without running frames: for tests that drive the
    // shell in-process. Fails when the window or the drawing cannot be made.
    Result<void> Start();
    AutomationDriver& driver() { return *driver_; }
    const InputState& input() const { return input_; }

    // False once the window was closed, the app was asked to stop, or Ctrl+Q was pressed.
    bool isOpen() const { return open_; }

    // DriverHost
    Engine& engine() override { return *engine_; }
    void StepFrame() override;
    Vector2 screenSize() const override;
    float pixelsPerPoint() const override;
    void QueueLink(const std::string& url) override;
    Result<void> SaveScreenshot(const std::filesystem::path& file, Shot shot) override;

    const std::string& serviceUrl() const { return service_.url; }
    bool hasRenderer() const { return renderer_ != nullptr; }
    // Frames drawn so far (a frame whose picture did not change is not drawn).
    std::uint64_t drawnFrames() const { return drawnFrames_; }
    // True when nothing in the app moves or waits on the network: the interactive loop sleeps.
    bool Idle() const;

private:
    friend class ShellSystems;
    friend class ShellCapture;

    // Start's steps, in order: the launch link and the link socket; the window or the
    // offscreen target; the text engine, the renderers, the toast and the capture; the engine;
    // the platform services with the shell's frame systems, the toolkit and the driver; the
    // shop's services (settings, credentials, HTTP, reachability, the service's address).
    void StartLinks();
    Result<void> MakeTarget();
    Result<void> MakeRenderers();
    void MakeEngine();
    void InstallPlatformServices();
    void InstallShopServices();
    // Takes the deep-link socket when no other app holds it.
    LinkSocket::Claim ClaimLinkSocket();
    // Hands the launch link (or the wish to be seen) to the app that runs already.
    int HandOver();
    int RunScript();
    int RunInteractive();
    bool Answer(const DriverReply& reply);
    // One frame: events, the engine's step, and the window updated when the frame was drawn.
    void Frame();
    void PresentToWindow();
    void Pace();
    void PaceInteractive();

    ShellOptions options_;
    ServiceAddress service_; // the catalogue service, installed in the engine's registry

    // Services: they outlive the engine, whose scene may use them until it is torn down.
    DeepLinks deepLinks_;
    InputState input_;
    std::deque<std::string> queuedLinks_;
    std::unique_ptr<XdgSystemOpener> urlOpener_;
    std::unique_ptr<GltfModelLoader> modelLoader_;
    std::unique_ptr<ArTrackingPlugin> arTracking_; // a services-phase system of the engine; opens the AR module
    std::unique_ptr<LinkSocket> linkSocket_;
    bool linksClaimed_ = false;
    std::string linkSocketWhy_; // why there is no socket

    // Drawing: the context first, so that everything using it goes before it.
    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<EglOffscreenContext> offscreen_;
    std::string noRendererReason_;
    std::unique_ptr<FontTextEngine> fontText_;
    std::unique_ptr<TextEngine> fallbackText_;
    TextEngine* text_ = nullptr; // fontText_ or fallbackText_
    std::unique_ptr<GlRenderer> renderer_;
    std::unique_ptr<GlSceneRenderer> sceneRenderer_; // draws under renderer_'s lists
    std::unique_ptr<ToastOverlay> toast_;
    std::unique_ptr<ShellCapture> capture_;
    std::unique_ptr<SdlInput> sdlInput_;

    std::unique_ptr<Engine> engine_;
    // Systems go before the engine: they unhook themselves from it. The share sheet goes
    // before the gallery that writes its pictures, the gallery (which finishes its photos)
    // before the engine.
    std::unique_ptr<SimulatedOrientation> orientation_;
    std::unique_ptr<LibnotifyNotices> notices_; // outside the window; goes after the gallery
    std::unique_ptr<PortalFileChooser> fileChooser_; // the desktop's file dialog
    std::unique_ptr<SheetFileChooser> sheetChooser_; // the app's own, where the desktop has none
    std::unique_ptr<FileGallery> gallery_;
    std::unique_ptr<DesktopShareSheet> shareSheet_;
    std::unique_ptr<ShellSystems> systems_;
    std::unique_ptr<UiSystem> ui_;
    std::unique_ptr<AnimationSystem> animation_;
    std::unique_ptr<CurlHttpClient> http_;
    std::unique_ptr<CredentialStore> credentials_;
    std::unique_ptr<SqliteStoredSettings> settings_;
    std::unique_ptr<SystemReachability> reachability_;
    std::unique_ptr<ToolkitInspector> inspector_;
    std::unique_ptr<AutomationDriver> driver_;

    RedrawGate redraw_;
    bool drewFrame_ = false;
    std::uint64_t drawnFrames_ = 0;
    double lastDrawn_ = 0.0;

    bool open_ = true;
    double lastFrameEnd_ = 0.0;
};

} // namespace velmoro
