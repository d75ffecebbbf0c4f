#pragma once

// The base of the toolkit's components. Each says what part it plays in layout and drawing, so
// that the layout pass can sort an object's components with one look at each.

#include "platform/Component.h"

#include <cstdint>

namespace velmoro {

enum class UiRole : std::uint8_t {
    Rect, // UiRect: the object's rectangle
    Canvas, // the root of a UI tree
    Graphic, // draws something (UiGraphic)
    LayoutGroup, // places its children
    SizeHint, // LayoutSizeHint: sizes the object offers to a layout group
    ContentFitter, // sizes the object after its content
    AspectFitter, // keeps the object's width-to-height ratio
    AlphaGroup, // fades and blocks a subtree
    Clip, // clips the subtree to the object's rectangle
    Shadow, // draws the object's graphics again, offset, in one colour
    ScrollView, // moves its content
    Control, // takes input: buttons, toggles, input fields
};

class UiComponent : public Component {
public:
    virtual UiRole role() const = 0;

protected:
    UiComponent() = default;
    UiComponent(const UiComponent&) = default;
};

} // namespace velmoro
