/*
 * Shows a short notice near the bottom of the screen, moved up where controls would lie under it.
 * ShowToast only stores the text; Build, called for each frame, measures it, asks Place for a free
 * spot, advances its age and returns the quad and label to draw. ControlsOnScreen walks the scene
 * for rectangles that can serve as the ones to keep clear. The notice ages only between frames in
 * which it was visible.
 */
#include "ToastOverlay.h"

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/TextEngine.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiSystem.h"

#include <algorithm>

namespace velmoro {

namespace {

// A control whose rectangle covers this share of the screen is a backdrop, not a place to avoid.
constexpr float kBackdropShare = 0.8f;

// The comparisons are strict, so rectangles that merely share an edge do not overlap.
bool Overlap(const Rect& a, const Rect& b)
{
    return a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
}

void CollectControls(const SceneObject& object, const UiSystem& ui, float screenArea, std::vector<Rect>& out)
{
    // Returning here drops the whole subtree, so nothing inside a scroll view holds the notice
    // back.
    if (!object.activeSelf() || object.GetComponent<ScrollView>())
        return;
    // A control that fails these tests is left out, but its children are still visited below.
    if (const Control* control = object.GetComponent<Control>(); control && control->enabled() && ui.IsDrawn(object))
        if (std::optional<Rect> rect = ui.ScreenRect(object); rect && rect->width > 0.0f && rect->height > 0.0f &&
            rect->width * rect->height < kBackdropShare * screenArea)
            out.push_back(*rect);
    for (std::size_t i = 0; i < object.childCount(); ++i)
        CollectControls(*object.GetChild(i), ui, screenArea, out);
}

} // namespace

std::vector<Rect> ToastOverlay::ControlsOnScreen(const Engine& engine, const UiSystem& ui)
{
    std::vector<Rect> controls;
    const Vector2 screen = ui.screenSize();
    for (std::size_t i = 0; i < engine.rootCount(); ++i)
        CollectControls(*engine.GetRoot(i), ui, screen.x * screen.y, controls);
    return controls;
}

// Returns the lowest y that fits, or nullopt. With bottom 100, gap 10, height 40 and a control
// under it spanning y 80 to 130, 100 is refused and 140 is returned.
std::optional<float> ToastOverlay::Place(Vector2 screen, Vector2 size, float bottom, float gap,
                                         const std::vector<Rect>& clear)
{
    const float x = (screen.x - size.x) * 0.5f;
    std::vector<float> candidates{bottom};
    for (const Rect& r : clear)
        if (r.yMax() + gap > bottom)
            candidates.push_back(r.yMax() + gap);
    std::sort(candidates.begin(), candidates.end());
    for (float y : candidates) {
        // Candidates ascend, so once one is too high the rest are too.
        if (y + size.y + gap > screen.y)
            break;
        // The box with half the gap about it stays off every rectangle.
        const Rect around{x - gap * 0.5f, y - gap * 0.5f, size.x + gap, size.y + gap};
        if (std::none_of(clear.begin(), clear.end(), [&](const Rect& r) { return Overlap(around, r); }))
            return y;
    }
    return std::nullopt;
}

// A second call before the next Build replaces the waiting text; notices do not queue.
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
    // Its time runs while it is on screen: from the last frame built, if that one showed it.
    if (box_)
        age_ += std::max(0.0, time - lastBuilt_);
    // Set again only if this frame gets as far as drawing, so every early return below also stops
    // the clock.
    box_.reset();
    lastBuilt_ = time;
    if (!hasPending_ && text_shown_.empty())
        return list_;

    const float pt = pixelsPerPoint;
    const float fontSize = 15.0f * pt;
    const float padX = 20.0f * pt;
    const float padY = 12.0f * pt;
    // The padding comes off first: at 400 wide and one pixel per point, text gets 280 and the box
    // at most 320.
    const float maxWidth = screen.x * 0.8f - 2.0f * padX;
    const std::string& text = hasPending_ ? pending_ : text_shown_;
    TextLayout layout = text_.Layout(text, fontSize, false, maxWidth, 3);
    const float width = std::min(layout.width, maxWidth) + 2.0f * padX;
    const float height = layout.height + 2.0f * padY;
    const std::vector<Rect> clear = keepClear ? keepClear() : std::vector<Rect>{};
    const std::optional<float> bottom = Place(screen, {width, height}, kBottom * pt, kGap * pt, clear);

    if (hasPending_) {
        // The waiting text stays pending and an older notice stays hidden meanwhile.
        if (!bottom)
            return list_; // waits for a free place before its time starts
        text_shown_ = pending_;
        age_ = 0.0;
        hasPending_ = false;
    } else if (!bottom) {
        return list_; // no place now: its time is held
    }
    const double age = age_;
    if (age >= kDuration) {
        text_shown_.clear();
        return list_;
    }
    // The added sixtieth of a second keeps the first frame, at age 0, from being fully
    // transparent.
    float opacity = static_cast<float>(std::clamp(std::min(age + 1.0 / 60.0, kDuration - age) / kFade, 0.0, 1.0));

    Rect box{(screen.x - width) * 0.5f, *bottom, width, height};
    box_ = box;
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
    // Wrapping and the line limit must match the Layout call above, which sized the box.
    label.wrap = true;
    label.maxLines = 3;
    list_.AddText(label);
    return list_;
}

} // namespace velmoro
