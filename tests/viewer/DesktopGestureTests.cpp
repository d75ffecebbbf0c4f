// Gestures made on the desktop: SDL's touch-screen fingers, the mouse as the first finger, and
// Ctrl held while dragging for a second finger mirrored about the window's centre, all through
// the window's input into the detector, as the shell hands them over every frame.

#include "GestureTestKit.h"

#include "backends/sdl/SdlInput.h"
#include "platform/ui/Theme.h"

#include <SDL.h>

#include <cmath>

using namespace velmoro;
using namespace velmoro::test;

namespace {

constexpr Vector2 kWindow = theme::kFrameSize;

class WindowInput final : public FrameSystem {
public:
    SdlInput sdl;
    InputState input;
    void RunPhase(FramePhase, Engine&) override
    {
        input.BeginFrame();
        sdl.EmitFrame(input);
    }
};

struct DesktopScene {
    Engine engine;
    WindowInput window;
    TouchGesturesDetector* detector = nullptr;
    RecordingGestureListener* listener = nullptr;

    DesktopScene()
    {
        window.sdl.SetGeometry(kWindow, kWindow);
        engine.services().Set<InputState>(&window.input);
        engine.AddSystem(FramePhase::Input, window);
        engine.LoadScene([&](Engine& e) {
            SceneObject* object = e.CreateObject("Gestures");
            detector = object->AddComponent<TouchGesturesDetector>();
            listener = object->AddComponent<RecordingGestureListener>();
        });
        listener->detector = detector;
        detector->RegisterGesturesEventHandler(*listener);
        engine.Step();
    }

    void Send(const SDL_Event& event) { EXPECT_TRUE(window.sdl.HandleEvent(event)); }
    // A touch-screen finger at a window position in points (y down, as SDL reports the mouse).
    void Finger(Uint32 type, SDL_FingerID id, Vector2 at)
    {
        SDL_Event event{};
        event.type = type;
        event.tfinger.fingerId = id;
        event.tfinger.x = at.x / kWindow.x;
        event.tfinger.y = at.y / kWindow.y;
        Send(event);
    }
    void Mouse(Uint32 type, Vector2 at)
    {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.x = static_cast<Sint32>(at.x);
            event.motion.y = static_cast<Sint32>(at.y);
        } else {
            event.button.button = SDL_BUTTON_LEFT;
            event.button.x = static_cast<Sint32>(at.x);
            event.button.y = static_cast<Sint32>(at.y);
        }
        Send(event);
    }
    void Ctrl(bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = SDLK_LCTRL;
        event.key.keysym.mod = down ? KMOD_LCTRL : KMOD_NONE;
        Send(event);
    }
    // Moves the mouse with its button down through `path`, one point a frame.
    void MouseAlong(const std::vector<Vector2>& path)
    {
        for (Vector2 at : path) {
            Mouse(SDL_MOUSEMOTION, at);
            engine.Step();
        }
    }
};

std::vector<Vector2> Line(Vector2 from, Vector2 to, int frames)
{
    std::vector<Vector2> path;
    for (int i = 1; i <= frames; ++i)
        path.push_back(from + (to - from) * (static_cast<float>(i) / static_cast<float>(frames)));
    return path;
}

TEST(DesktopGestures, TwoTouchScreenFingersSpreadingArePinching)
{
    DesktopScene s;
    s.Finger(SDL_FINGERDOWN, 71, {165, 466});
    s.Finger(SDL_FINGERDOWN, 72, {265, 466});
    s.engine.Step();
    for (int i = 1; i <= 10; ++i) {
        s.Finger(SDL_FINGERMOTION, 71, {165.0f - 8.0f * static_cast<float>(i), 466});
        s.Finger(SDL_FINGERMOTION, 72, {265.0f + 8.0f * static_cast<float>(i), 466});
        s.engine.Step();
    }
    EXPECT_EQ(s.detector->currentGesture, Gestures::PinchGesture);
    ASSERT_FALSE(s.listener->calls.empty());
    for (const GestureCall& call : s.listener->calls)
        EXPECT_GT(call.amount, 0.0f) << "spreading grows";

    // Lifting the second finger is not the release; lifting the first is.
    s.Finger(SDL_FINGERUP, 72, {345, 466});
    s.engine.Step();
    EXPECT_EQ(s.detector->currentGesture, Gestures::PinchGesture);
    s.listener->calls.clear();
    s.Finger(SDL_FINGERUP, 71, {85, 466});
    s.engine.Step();
    EXPECT_EQ(s.listener->Names(), (std::vector<std::string>{"end any"}));
    EXPECT_EQ(s.detector->currentGesture, Gestures::noInputDetected);
}

TEST(DesktopGestures, TheMouseIsTheFirstFingerAndItsButtonTheRelease)
{
    DesktopScene s;
    s.Mouse(SDL_MOUSEBUTTONDOWN, {100, 500});
    s.engine.Step();
    s.MouseAlong(Line({100, 500}, {300, 400}, 10));
    ASSERT_EQ(s.detector->currentGesture, Gestures::SingleTouchDrag_Both);
    // Window y grows downwards, the touches' upwards: a drag up and to the right is +x, +y.
    const GestureCall& last = s.listener->calls.back();
    EXPECT_NEAR(last.value.x, 20.0f * 10.0f / glm::length(kWindow), 1e-5f);
    EXPECT_NEAR(last.value.y, 10.0f * 10.0f / glm::length(kWindow), 1e-5f);
    s.listener->calls.clear();
    s.Mouse(SDL_MOUSEBUTTONUP, {300, 400});
    s.engine.Step();
    EXPECT_EQ(s.listener->Names(), (std::vector<std::string>{"end single drag", "end any"}));
}

TEST(DesktopGestures, CtrlAddsAMirroredFingerForPinchAndTurn)
{
    const Vector2 centre = kWindow * 0.5f;
    {
        // Away from the centre: the mirror moves the other way, a pinch.
        DesktopScene s;
        s.Mouse(SDL_MOUSEBUTTONDOWN, centre + Vector2(50, 0));
        s.Ctrl(true);
        s.engine.Step();
        s.MouseAlong(Line(centre + Vector2(50, 0), centre + Vector2(200, 0), 10));
        EXPECT_EQ(s.detector->currentGesture, Gestures::PinchGesture);
        s.Ctrl(false);
        s.Mouse(SDL_MOUSEBUTTONUP, centre + Vector2(200, 0));
        s.engine.Step();
        EXPECT_EQ(s.detector->currentGesture, Gestures::noInputDetected);
    }
    {
        // Around the centre: the line through both fingers turns.
        DesktopScene s;
        std::vector<Vector2> arc;
        for (int degrees = 0; degrees <= 60; degrees += 4) {
            float r = glm::radians(static_cast<float>(degrees));
            arc.push_back(centre + 150.0f * Vector2(std::cos(r), -std::sin(r)));
        }
        s.Mouse(SDL_MOUSEBUTTONDOWN, arc.front());
        s.Ctrl(true);
        s.engine.Step();
        s.MouseAlong(arc);
        EXPECT_EQ(s.detector->currentGesture, Gestures::MultiTochRotateAroundGesture);
        ASSERT_FALSE(s.listener->calls.empty());
        // Counter-clockwise on the screen (the window's y is down): negative turn values.
        for (const GestureCall& call : s.listener->calls)
            EXPECT_LT(call.amount, 0.0f);
    }
}

} // namespace
