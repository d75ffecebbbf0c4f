#pragma once

// The toast: a dark rounded notice with white text near the bottom of the screen, shown for
// two seconds of app time, fading in and out. A new notice replaces the one on screen. It is
// drawn over everything else from its own draw list and never takes a touch.
//
// It never lies on a control. Each frame it shows, it asks `keepClear` for the rectangles it
// must leave free (the controls on screen, an open share sheet's card) and takes the lowest
// place at or above its usual height that covers none of them. Where there is no such place
// (a sheet filling the screen) it waits, its two seconds held, until there is.

#include "platform/DrawList.h"
#include "platform/Toast.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmoro {

class Engine;
class TextEngine;
class UiSystem;

class ToastOverlay final : public Toast {
public:
    static constexpr double kDuration = 2.0;
    static constexpr double kFade = 0.2;
    // The notice's usual bottom edge above the screen's, and its least gap to a control, in
    // logical pixels.
    static constexpr float kBottom = 120.0f;
    static constexpr float kGap = 12.0f;

    explicit ToastOverlay(TextEngine& text) : text_(text) {}

    void ShowToast(std::string_view text) override;

    // Rectangles in pixels, lower-left origin, that the notice must not cover; none when empty.
    std::function<std::vector<Rect>()> keepClear;

    // The controls (buttons, toggles, input fields) drawn on screen as of the last layout pass,
    // leaving out those in scrolling lists (they move under a notice as under a finger) and
    // those that cover most of the screen (a dimmed backdrop that closes a sheet).
    static std::vector<Rect> ControlsOnScreen(const Engine& engine, const UiSystem& ui);
    // The lowest bottom edge at or above `bottom` for a box of `size` centred across a screen of
    // `screen`, `gap` away from every rectangle of `clear`; none when it fits nowhere.
    static std::optional<float> Place(Vector2 screen, Vector2 size, float bottom, float gap,
                                      const std::vector<Rect>& clear);

    // Builds the overlay for the frame at `time` (seconds of app time) on a screen of `screen`
    // pixels with `pixelsPerPoint`. Empty when no notice is showing.
    const DrawList& Build(double time, Vector2 screen, float pixelsPerPoint);

    bool showing() const { return !text_shown_.empty(); }
    // A notice waits for a free place before it shows.
    bool waiting() const { return hasPending_; }
    const std::string& text() const { return text_shown_; }
    // Where the notice was drawn in the last frame built (pixels, lower-left origin).
    std::optional<Rect> box() const { return box_; }

private:
    TextEngine& text_; // not owned
    std::string text_shown_;
    std::string pending_;
    bool hasPending_ = false;
    double age_ = 0.0; // seconds on screen so far
    double lastBuilt_ = 0.0;
    std::optional<Rect> box_; // where it was drawn in the last frame built, if it was
    DrawList list_;
};

} // namespace velmoro
