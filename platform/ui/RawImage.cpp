/*
 * Paints a textured or flat quad, with corner and outline sizes scaled from layout units, and can
 * size the object to its texture.
 */
#include "RawImage.h"

#include "platform/SceneObject.h"
#include "platform/ui/UiRect.h"

namespace velmoro {

void RawImage::SetNativeSize()
{
    UiRect* rect = object().GetComponent<UiRect>();
    if (!texture || !rect)
        return;
    rect->SetSizeWithCurrentAnchors(0, static_cast<float>(texture->width()) * uvRect.width);
    rect->SetSizeWithCurrentAnchors(1, static_cast<float>(texture->height()) * uvRect.height);
}

void RawImage::Paint(const GraphicPaint& paint, DrawList& out) const
{
    DrawQuad quad;
    quad.rect = paint.rect;
    quad.color = FinalColor(paint);
    if (quad.color.a <= 0.0f)
        return;
    // A shadow is painted without the picture, as a flat shape with the same rounded corners or
    // outline.
    quad.texture = paint.shadowColor ? nullptr : texture;
    quad.uv = uvRect;
    quad.cornerRadius = cornerRadius * paint.scale;
    quad.outlineWidth = outlineWidth * paint.scale;
    out.AddQuad(quad, paint.clip);
}

} // namespace velmoro
