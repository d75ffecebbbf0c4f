#pragma once

// The toast: a dark rounded notice with white text near the bottom of the screen, shown for
// two seconds of app time, fading in and out. A new notice replaces the one on screen. It is
// drawn over everything else from its own draw list and never takes a touch.

#include "platform/DrawList.h"
#include "platform/Toast.h"

#include <string>

namespace velmoro {

class TextEngine;

class ToastOverlay final : public Toast {
public:
    static constexpr double kDuration = 2.0;
    static constexpr double kFade = 0.2;

    explicit ToastOverlay(TextEngine& text) : text_(text) {}

    void ShowToast(std::string_view text) override;

    // Builds the overlay for the frame at `time` (seconds of app time) on a screen of `screen`
    // pixels with `pixelsPerPoint`. Empty when no notice is showing.
    const DrawList& Build(double time, Vector2 screen, float pixelsPerPoint);

    bool showing() const { return !text_shown_.empty(); }
    const std::string& text() const { return text_shown_; }

private:
    TextEngine& text_; // not owned
    std::string text_shown_;
    std::string pending_;
    bool hasPending_ = false;
    double shownAt_ = 0.0;
    DrawList list_;
};

} // namespace velmoro
