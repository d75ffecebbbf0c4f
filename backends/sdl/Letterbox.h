#pragma once

// Where the phone's screen sits in a window of any size: the phone's logical layout (430 × 932)
// scaled by one factor to the largest size that fits the window's drawable, centred, with bars
// of the page background on the two sides it does not fill. Everything inside the app sees
// only the phone's screen (its size in pixels and the scale as pixels per logical pixel); only
// the window's input and the final copy to the window know about the bars.
//
// Pixels here have the origin at the lower left, like input and drawing.

#include "platform/Math.h"

#include <algorithm>
#include <cmath>

namespace velmoro {

struct Letterbox {
    Vector2 offset{0.0f}; // the phone screen's lower-left corner in the drawable, pixels
    Vector2 size{1.0f}; // the phone screen, whole pixels
    float scale = 1.0f; // pixels per logical pixel

    static Letterbox Fit(Vector2 drawable, Vector2 logical)
    {
        Letterbox box;
        drawable = glm::max(drawable, Vector2(1.0f));
        box.scale = std::min(drawable.x / logical.x, drawable.y / logical.y);
        box.size = glm::clamp(glm::round(logical * box.scale), Vector2(1.0f), drawable);
        box.offset = glm::floor((drawable - box.size) * 0.5f);
        return box;
    }

    // A drawable pixel as a pixel of the phone screen (may lie outside it).
    Vector2 ToScreen(Vector2 drawablePixel) const { return drawablePixel - offset; }
    bool Contains(Vector2 screenPixel) const
    {
        return screenPixel.x >= 0.0f && screenPixel.y >= 0.0f && screenPixel.x < size.x && screenPixel.y < size.y;
    }
};

} // namespace velmoro
