#pragma once

// A headless stand-in for the desktop shell, for toolkit tests: an engine with a fixed frame
// clock, an InputState fed from a queue of scripted touch frames (as the shell feeds it in the
// input phase), the UI system and the animation system. Taps and drags go through the same
// routing a real finger does.

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiSystem.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <cmath>
#include <utility>
#include <vector>

namespace velmoro::testing {

class TouchFeeder final : public FrameSystem {
public:
    explicit TouchFeeder(InputState& input) : input_(input) {}
    void RunPhase(FramePhase, Engine&) override
    {
        input_.BeginFrame();
        input_.typedText = std::exchange(typedText, {});
        input_.clipboardText = std::exchange(clipboardText, {});
        for (Key key : std::exchange(keys, {}))
            input_.keys.push_back({key, std::exchange(shift, false)});
        input_.hoverPosition = hover;
        input_.wheel = std::exchange(wheel, Vector2(0.0f));
        input_.wheelPosition = wheelAt;
        if (frames.empty())
            return;
        input_.touches = std::move(frames.front());
        frames.pop_front();
        for (const Touch& touch : input_.touches)
            if (touch.fingerId == 0 && touch.phase == TouchPhase::Ended)
                input_.primaryReleased = true;
    }
    std::deque<std::vector<Touch>> frames;
    // Keyboard input for the next frame.
    std::string typedText;
    std::vector<Key> keys;
    bool shift = false; // with the next frame's first key
    std::string clipboardText;
    // The mouse hovering (kept until changed), and the wheel for the next frame.
    std::optional<Vector2> hover;
    Vector2 wheel{0.0f};
    Vector2 wheelAt{0.0f};

private:
    InputState& input_;
};

class UiFixture {
public:
    explicit UiFixture(Vector2 screenPoints = theme::kFrameSize, float pixelsPerPoint = 1.0f)
        : engine(std::make_unique<FixedFrameClock>(1.0 / 60.0)), feeder(input)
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
    bool StepUntil(const std::function<bool()>& done, int limit = 600)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            engine.Step();
        }
        return done();
    }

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

    static Touch MakeTouch(Vector2 at, Vector2 delta, TouchPhase phase, int finger = 0)
    {
        Touch touch;
        touch.fingerId = finger;
        touch.position = at;
        touch.deltaPosition = delta;
        touch.phase = phase;
        return touch;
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

} // namespace velmoro::testing
