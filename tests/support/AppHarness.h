#pragma once

// The real scene in an engine with the real HTTP client, the UI toolkit and the animation
// system, stored settings in memory, and a finger that taps objects through input routing.

#include "backends/CurlHttpClient.h"
#include "backends/model/GltfModelLoader.h"
#include "platform/DeepLinks.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Reachability.h"
#include "platform/StoredSettings.h"
#include "platform/SystemOpener.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiSystem.h"
#include "scene/VelmoroScene.h"
#include "service/RequestController.h"
#include "service/ServiceAddress.h"
#include "tests/support/MemorySettings.h"
#include "tests/support/StepUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TouchFeeder.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmoro::test {

class FixedReachability final : public Reachability {
public:
    NetworkReachability state = NetworkReachability::AnyNetwork;
    NetworkReachability internetReachability() const override { return state; }
};

class RecordingOpener final : public SystemOpener {
public:
    std::vector<std::string> opened;
    Result<void> OpenURL(std::string_view url) override
    {
        opened.emplace_back(url);
        return {};
    }
};

class AppHarness {
public:
    TempDir home;
    Engine engine;
    InputState input;
    TouchFeeder feeder{input};
    MemorySettings settings;
    FixedReachability reachability;
    RecordingOpener opener;
    DeepLinks links;
    ServiceAddress address;
    GltfModelLoader models;
    std::unique_ptr<CurlHttpClient> http;
    std::unique_ptr<UiSystem> ui;
    std::unique_ptr<AnimationSystem> animation;

    AppHarness()
    {
        input.screenSize = theme::kFrameSize;
        engine.AddSystem(FramePhase::Input, feeder);
        engine.services().Set<InputState>(&input);
        HttpOptions options;
        options.bundleCacheDir = home.path() / "bundles";
        http = std::make_unique<CurlHttpClient>(engine, options);
        ui = std::make_unique<UiSystem>(engine);
        animation = std::make_unique<AnimationSystem>(engine);
        engine.services().Set<StoredSettings>(&settings);
        engine.services().Set<Reachability>(&reachability);
        engine.services().Set<SystemOpener>(&opener);
        engine.services().Set<DeepLinks>(&links);
        engine.services().Set<ModelBundleLoader>(&models);
        settings.SetInt("WatchedHelpScreen", 1);
    }
    ~AppHarness()
    {
        // The client goes first, closing its connections while the engine it reports to is there;
        // the scene goes last, with the engine, which runs no hook while it takes it down.
        http.reset();
    }

    void Load(const std::string& service)
    {
        address.url = service;
        engine.services().Set<ServiceAddress>(&address);
        engine.LoadScene(BuildVelmoroScene);
    }

    SceneObject& Find(const std::string& path)
    {
        SceneObject* object = engine.FindObject(path);
        if (!object)
            throw std::runtime_error("no object at " + path);
        return *object;
    }

    // The limit only bounds a failure: a wait that holds returns at once. It is long because the
    // answers may come from the reference service, which draws its pictures as they are asked
    // for; with the whole suite on two loaded cores, the home feed's took longer than 15 s.
    bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return test::StepUntil(engine, done, limit);
    }
    void Steps(int frames)
    {
        for (int i = 0; i < frames; ++i)
            engine.Step();
    }

    // A tap in the middle of the object as laid out in the last frame: press, then release.
    bool Tap(const std::string& path)
    {
        auto rect = ui->ScreenRect(Find(path));
        if (!rect)
            return false;
        Vector2 at{rect->x + rect->width / 2, rect->y + rect->height / 2};
        feeder.frames.push_back({MakeTouch(at, {}, TouchPhase::Began)});
        feeder.frames.push_back({MakeTouch(at, {}, TouchPhase::Ended)});
        Steps(3);
        return true;
    }

    // A drag from the middle of the object by (dx, dy) screen pixels (y up) over `frames`
    // frames, then a release and a few frames for the scroll view to settle.
    bool Drag(const std::string& path, float dx, float dy, int frames = 10)
    {
        auto rect = ui->ScreenRect(Find(path));
        if (!rect)
            return false;
        Vector2 at{rect->x + rect->width / 2, rect->y + rect->height / 2};
        const Vector2 step{dx / static_cast<float>(frames), dy / static_cast<float>(frames)};
        feeder.frames.push_back({MakeTouch(at, {}, TouchPhase::Began)});
        for (int i = 0; i < frames; ++i) {
            at = at + step;
            feeder.frames.push_back({MakeTouch(at, step, TouchPhase::Moved)});
        }
        feeder.frames.push_back({MakeTouch(at, {}, TouchPhase::Ended)});
        Steps(frames + 4);
        return true;
    }
};

} // namespace velmoro::test
