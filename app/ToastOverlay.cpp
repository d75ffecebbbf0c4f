/*
 * Turns the latest notice into a draw list, frame by frame. ShowToast only parks the text; the
 * next Build takes it over, stamps it with that frame's time, and lays out a panel and its label
 * until the time is up. The returned list is a member that the next Build clears and refills.
 */
#include "ToastOverlay.h"

#include "platform/TextEngine.h"

#include <algorithm>

namespace velmoro {

void ToastOverlay::ShowToast(std::string_view text)
{
    // The notice starts with the next frame built, so its two seconds are counted in app time.
    pending_ = std::string(text);
    hasPending_ = true;
}

const DrawList& ToastOverlay::Build(double time, Vector2 screen, float pixelsPerPoint)
{
    list_.Clear();
    list_.clearColor = Color::Clear();
    if (hasPending_) {
        text_shown_ = pending_;
        shownAt_ = time;
        hasPending_ = false;
    }
    double age = time - shownAt_;
    if (text_shown_.empty() || age >= kDuration) {
        text_shown_.clear();
        return list_;
    }
    // The added sixtieth of a second keeps the first frame from being fully transparent: at age 0
    // the opacity is (1/60) / 0.2, about 0.08. At age 1.9 it is 0.1 / 0.2 = 0.5.
    float opacity = static_cast<float>(std::clamp(std::min(age + 1.0 / 60.0, kDuration - age) / kFade, 0.0, 1.0));

    const float pt = pixelsPerPoint;
    const float fontSize = 15.0f * pt;
    const float padX = 20.0f * pt;
    const float padY = 12.0f * pt;
    const float maxWidth = screen.x * 0.8f - 2.0f * padX;
    TextLayout layout = text_.Layout(text_shown_, fontSize, false, maxWidth, 3);
    float width = std::min(layout.width, maxWidth) + 2.0f * padX;
    float height = layout.height + 2.0f * padY;
    Rect box{(screen.x - width) * 0.5f, 120.0f * pt, width, height};

    DrawQuad back;
    back.rect = box;
    back.color = Color{0.12f, 0.13f, 0.18f, 0.92f * opacity};
    back.cornerRadius = std::min(height * 0.5f, 22.0f * pt);
    list_.AddQuad(back);

    DrawText label;
    label.rect = {box.x + padX, box.y + padY, box.width - 2.0f * padX, layout.height};
    label.text = text_shown_;
    label.fontSize = fontSize;
    label.color = Color{1.0f, 1.0f, 1.0f, opacity};
    label.align = TextAlign::UpperCenter;
    label.wrap = true;
    label.maxLines = 3;
    list_.AddText(label);
    return list_;
}

} // namespace velmoro
