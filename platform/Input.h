#pragma once

// What the shell hands over at the start of every frame: touches, the release of the primary
// pointer, keyboard text for the focused field, and the screen size. Positions are in pixels
// with the origin at the lower left corner of the screen and y up, the same way round as
// texture rows; the automation dump converts to top-left rectangles for outside tools.
//
// The shell fills an InputState in the input phase; everything else only reads it. It is
// installed in the engine's service registry.

#include "Math.h"

#include <string>
#include <vector>

namespace velmoro {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position{0.0f};      // pixels, lower-left origin
    Vector2 deltaPosition{0.0f}; // movement since the previous frame, pixels
    TouchPhase phase = TouchPhase::Began;
};

enum class Key { None, Backspace, Delete, Left, Right, Home, End, Enter, Tab, Escape, SelectAll, Copy, Cut, Paste };

struct KeyPress {
    Key key = Key::None;
};

class InputState {
public:
    // This frame's touches, in finger order. A touch that ended is reported once with Ended.
    std::vector<Touch> touches;
    // The primary pointer (first finger or the mouse button) was released during this frame.
    bool primaryReleased = false;
    // Text typed during this frame (UTF-8), and editing keys, for the focused input field.
    std::string typedText;
    std::vector<KeyPress> keys;
    // The clipboard's text when a Paste key is pressed, filled by the shell.
    std::string clipboardText;
    // Text the focused field wants on the clipboard (Copy, Cut); the shell takes it and clears it.
    std::string clipboardOut;
    // The drawable size in pixels, and pixels per logical pixel (2 or 3 on a phone).
    Vector2 screenSize{0.0f};
    float pixelsPerPoint = 1.0f;

    int touchCount() const { return static_cast<int>(touches.size()); }
    const Touch& GetTouch(int index) const { return touches.at(static_cast<std::size_t>(index)); }

    void BeginFrame()
    {
        touches.clear();
        primaryReleased = false;
        typedText.clear();
        keys.clear();
        clipboardText.clear();
    }
};

} // namespace velmoro
