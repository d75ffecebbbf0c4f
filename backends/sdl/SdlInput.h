#pragma once

// The window's input: SDL events become this frame's touches (through PointerTracker), the
// mouse hovering, the wheel, typed text, keys and the clipboard for the focused input field.
// Mouse coordinates are window points; they are turned into pixels of the phone's screen
// (Letterbox.h) with the origin at its lower left. A press on the bars beside the phone's
// screen is no touch; a drag that started on the screen goes on over them.
//
// Ctrl+W and Ctrl+Q come as the Close and Quit keys (the shell ends the app on Quit); Space and
// the arrows also move and work the keyboard's focus (UiSystem.h).
// Ctrl or Alt held while dragging adds the mirrored second finger. Shift with the arrow keys
// turns the simulated device (the orientation hook) instead of reaching the input field. The
// wheel scrolls kWheelStep logical pixels a notch (touchpads in fractions of one); Shift turns
// a vertical wheel into a horizontal one.

#include "Letterbox.h"
#include "PointerTracker.h"
#include "platform/Input.h"
#include "platform/ui/Theme.h"

#include <functional>
#include <string>
#include <vector>

union SDL_Event;

namespace velmoro {

class SdlInput {
public:
    static constexpr float kWheelStep = 60.0f;

    // `logicalScreen`: the phone's layout size, which the window shows scaled to fit.
    explicit SdlInput(Vector2 logicalScreen = theme::kFrameSize) : logical_(logicalScreen) {}

    // Window size in points and drawable size in pixels; they differ on high-density screens.
    void SetGeometry(Vector2 windowPoints, Vector2 drawablePixels);
    // Where the phone's screen lies in the drawable.
    const Letterbox& letterbox() const { return letterbox_; }

    // Takes one event. Returns false for events that are not input (left to the window).
    bool HandleEvent(const SDL_Event& event);

    // Fills this frame's part of `state` (after the engine cleared it with BeginFrame).
    void EmitFrame(InputState& state);
    // Hands what the focused field put on the clipboard to the system clipboard.
    void AfterFrame(InputState& state);

    // Called with (-1|0|1, -1|0|1) for Shift+arrow keys: left/right, down/up.
    std::function<void(int, int)> onOrientationKey;

    PointerTracker& pointers() { return pointers_; }

private:
    Vector2 ToPixels(float x, float y) const;
    Vector2 NormalizedToPixels(float x, float y) const;
    void Wheel(float x, float y, bool shift);

    PointerTracker pointers_;
    Vector2 logical_;
    Vector2 window_{1.0f};
    Vector2 drawable_{1.0f};
    Letterbox letterbox_;
    bool mouseInside_ = false;
    bool buttonDown_ = false;
    Vector2 mouse_{0.0f}; // screen pixels
    Vector2 wheel_{0.0f}; // logical pixels, as InputState::wheel
    std::string typed_;
    std::vector<KeyPress> keys_;
    bool wantsPaste_ = false;
};

} // namespace velmoro
