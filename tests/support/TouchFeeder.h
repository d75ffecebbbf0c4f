#pragma once

// Scripted input for tests: the one touch feeder, used by the UI test kit and the app harness
// alike, and a touch made in a line.

#include "platform/Engine.h"
#include "platform/Input.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmoro::test {

// Finger `finger` at `at` (pixels, lower-left origin, as InputState has them), moved by `delta`
// since the last frame.
inline Touch MakeTouch(Vector2 at, Vector2 delta, TouchPhase phase, int finger = 0)
{
    Touch touch;
    touch.fingerId = finger;
    touch.position = at;
    touch.deltaPosition = delta;
    touch.phase = phase;
    return touch;
}

// The input a shell would give, scripted: at the start of every frame (run it first in the
// input phase) the InputState gets the next queued frame of touches, the keys and text typed
// for that frame, the mouse's hover and wheel. A lifted or cancelled finger 0 is the primary
// release, as the desktop's pointer tracker reports it.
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
            if (touch.fingerId == 0 && (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled))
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

} // namespace velmoro::test
