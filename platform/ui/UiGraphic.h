#pragma once

// A component that draws: a flat or textured quad, a filled image, a text label. Its colour is
// multiplied by the tint that a control on the same object sets from its colour set (pressed,
// disabled, ...) and by the opacity of the alpha groups around it.
//
// A graphic with raycastTarget set is what a touch hits: the topmost one under the finger
// decides which object the touch goes to, and it blocks what lies below even when it has no
// receiver of its own (a page's background stops taps reaching the page under it).

#include "platform/DrawList.h"
#include "platform/ui/UiComponent.h"

namespace velmoro {

// Where and how a graphic is drawn this frame.
struct GraphicPaint {
    Rect rect; // pixels
    float scale = 1.0f; // pixels per layout unit (for font sizes, corner radii)
    float alpha = 1.0f; // opacity of the alpha groups around it
    const Rect* clip = nullptr; // when the graphic sits inside a clipped subtree
    const Color* shadowColor = nullptr; // drawing the shadow: this colour instead of its own
};

class UiGraphic : public UiComponent {
public:
    Color color = Color::White();
    bool raycastTarget = true;

    UiRole role() const override { return UiRole::Graphic; }

    // The tint of the control that drives this graphic; white when none does.
    const Color& tint() const { return tint_; }
    void SetTint(const Color& tint) { tint_ = tint; }

    virtual void Paint(const GraphicPaint& paint, DrawList& out) const = 0;

protected:
    UiGraphic() = default;
    UiGraphic(const UiGraphic&) = default;
    // The colour to draw with: own colour times tint (or the shadow's colour), times opacity.
    Color FinalColor(const GraphicPaint& paint) const;

private:
    Color tint_ = Color::White();
};

} // namespace velmoro
