#pragma once

// What the shell hands over at the start of every frame: touches, the release of the primary
// pointer, the mouse hovering and the wheel, keyboard text and keys, and the screen size. Positions are in pixels
// with the origin at the lower left corner of the screen and y up, the same way round as
// texture rows; the automation dump converts to top-left rectangles for outside tools.
//
// The shell fills an InputState in the input phase; everything else only reads it. It is
// installed in the engine's service registry.

#include "Math.h"

#include <optional>
#include <string>
#include <vector>

namespace velmoro {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position{0.0f}; // pixels, lower-left origin
    Vector2 deltaPosition{0.0f}; // movement since the previous frame, pixels
    TouchPhase phase = TouchPhase::Began;
};

// Close is Ctrl+W (a pop-up closes or the page goes back, as with Escape); Quit is Ctrl+Q, which
// the shell takes to end the app.
enum class Key {
    None,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Enter,
    Space,
    Tab,
    Escape,
    Close,
    Quit,
    SelectAll,
    Copy,
    Cut,
    Paste
};

struct KeyPress {
    Key key = Key::None;
    bool shift = false; // Shift was held (Shift+Tab goes back)
};

class InputState {
public:
    // This frame's touches, in finger order. A touch that ended is reported once with Ended.
    std::vector<Touch> touches;
    // The primary pointer (first finger or the mouse button) was released during this frame.
    bool primaryReleased = false;
    // Where the mouse is while no button is down and it is over the screen: what it hovers.
    // None while a button is down (the press is a touch then) or the pointer is elsewhere.
    std::optional<Vector2> hoverPosition;
    // How far the wheel or touchpad asked to scroll during this frame, in logical pixels: x to
    // the right, y toward the top of the content (the wheel turned away from the user). It goes
    // to the scroll view under wheelPosition.
    Vector2 wheel{0.0f};
    Vector2 wheelPosition{0.0f};
    // Text typed during this frame (UTF-8), and editing keys: the focused input field takes
    // them; Tab, Enter and Escape also move between fields and work the screen's controls.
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
        hoverPosition.reset();
        wheel = Vector2(0.0f);
        typedText.clear();
        keys.clear();
        clipboardText.clear();
    }
};

} // namespace velmoro
