#pragma once

// A headless stand-in for the desktop shell, for toolkit tests: an engine with a fixed frame
// clock, an InputState fed from a queue of scripted touch frames (as the shell feeds it in the
// input phase), the UI system and the animation system. Taps and drags go through the same
// routing a real finger does.

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "tests/support/StepUntil.h"
#include "tests/support/TouchFeeder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmoro::test {

class UiFixture {
public:
    explicit UiFixture(Vector2 screenPoints = theme::kFrameSize, float pixelsPerPoint = 1.0f)
        : engine(std::make_unique<FixedFrameClock>(1.0 / 60.0)),
          feeder(input)
    {
        input.screenSize = screenPoints * pixelsPerPoint;
        input.pixelsPerPoint = pixelsPerPoint;
        engine.services().Set<InputState>(&input);
        engine.AddSystem(FramePhase::Input, feeder); // the shell's input comes first
        ui = std::make_unique<UiSystem>(engine);
        animation = std::make_unique<AnimationSystem>(engine);
    }

    void Load(const std::function<void(Engine&)>& build)
    {
        engine.LoadScene(build);
        Step();
    }

    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            engine.Step();
    }
    // Steps until `done` holds, failing after `limit` frames.
    bool StepUntil(const std::function<bool()>& done, int limit = 600) { return test::StepUntil(engine, done, limit); }

    SceneObject& Find(const std::string& path)
    {
        SceneObject* object = engine.FindObject(path);
        EXPECT_NE(object, nullptr) << path;
        if (!object)
            throw std::runtime_error("no object " + path);
        return *object;
    }
    Vector2 Center(const std::string& path)
    {
        const Rect& r = Find(path).GetComponent<UiRect>()->screenRect();
        return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
    }

    // Finger down and up at one point, then a frame for the result to show.
    void Tap(Vector2 at)
    {
        feeder.frames.push_back({MakeTouch(at, {}, TouchPhase::Began)});
        feeder.frames.push_back({MakeTouch(at, {}, TouchPhase::Ended)});
        Step(3);
    }
    void Tap(const char* path) { Tap(Center(path)); }
    void Press(Vector2 at)
    {
        feeder.frames.push_back({MakeTouch(at, {}, TouchPhase::Began)});
        Step();
        last_ = at;
    }
    // Moves a pressed finger to `to` in `frames` even steps.
    void MoveTo(Vector2 to, int frames = 5)
    {
        Vector2 from = last_;
        for (int i = 1; i <= frames; ++i) {
            Vector2 at = from + (to - from) * (static_cast<float>(i) / static_cast<float>(frames));
            feeder.frames.push_back({MakeTouch(at, at - last_, TouchPhase::Moved)});
            last_ = at;
            Step();
        }
    }
    void Release()
    {
        feeder.frames.push_back({MakeTouch(last_, {}, TouchPhase::Ended)});
        Step();
    }
    // Typing during one frame, as the shell hands it to the focused field.
    void Type(std::string text, std::vector<Key> keys = {}, std::string clipboard = {})
    {
        feeder.typedText = std::move(text);
        feeder.keys = std::move(keys);
        feeder.clipboardText = std::move(clipboard);
        Step();
    }
    // Keys during one frame; `shift` held with the first.
    void Keys(std::vector<Key> pressed, bool shift = false)
    {
        feeder.keys = std::move(pressed);
        feeder.shift = shift;
        Step();
    }
    // The wheel turned over `at` during one frame, `amount` as InputState::wheel.
    void Wheel(Vector2 at, Vector2 amount)
    {
        feeder.wheelAt = at;
        feeder.wheel = amount;
        Step();
    }
    void Drag(Vector2 from, Vector2 to, int frames = 5)
    {
        Press(from);
        MoveTo(to, frames);
        Release();
    }

    Engine engine;
    InputState input;
    TouchFeeder feeder;
    std::unique_ptr<UiSystem> ui;
    std::unique_ptr<AnimationSystem> animation;

private:
    Vector2 last_{0.0f};
};

} // namespace velmoro::test
