#pragma once

// A picture, or a flat colour when it has no texture (backgrounds, cards). Corners may be
// rounded; with an outline width only the outline is drawn.

#include "platform/Texture.h"
#include "platform/ui/UiGraphic.h"

namespace velmoro {

class RawImage : public UiGraphic {
public:
    TexturePtr texture; // shared with whoever else shows it
    Rect uvRect{0, 0, 1, 1};
    float cornerRadius = 0.0f; // layout units
    float outlineWidth = 0.0f; // layout units; 0: filled

    // Sizes the object to the texture's own pixel size (times the part uvRect shows).
    void SetNativeSize();

    void Paint(const GraphicPaint& paint, DrawList& out) const override;
};

} // namespace velmoro
