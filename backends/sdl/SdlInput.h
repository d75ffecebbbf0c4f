#pragma once

// The window's input: SDL events become this frame's touches (through PointerTracker), typed
// text, editing keys and the clipboard for the focused input field. Mouse coordinates are
// window points; they are turned into drawable pixels with the origin at the lower left.
//
// Ctrl or Alt held while dragging adds the mirrored second finger. Shift with the arrow keys
// turns the simulated device (the orientation hook) instead of reaching the input field.

#include "PointerTracker.h"
#include "platform/Input.h"

#include <functional>
#include <string>
#include <vector>

union SDL_Event;

namespace velmoro {

class SdlInput {
public:
    // Window size in points and drawable size in pixels; they differ on high-density screens.
    void SetGeometry(Vector2 windowPoints, Vector2 drawablePixels);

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

    PointerTracker pointers_;
    Vector2 window_{1.0f};
    Vector2 drawable_{1.0f};
    std::string typed_;
    std::vector<KeyPress> keys_;
    bool wantsPaste_ = false;
};

} // namespace velmoro
