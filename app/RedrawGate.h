#pragma once

// Decides whether a frame needs drawing: it does when what the frame would draw differs from
// what was drawn last, or when the window asked for it (resized, uncovered). The draw lists are
// compared by a fingerprint over everything that shows (rectangles, colours, clips, texts,
// textures with their change counts), so an app that only waits draws nothing and costs
// almost nothing, while any change (input, an animation, a finished download, a toast) is drawn
// in its own frame.

#include "platform/DrawList.h"

#include <cstdint>
#include <vector>

namespace velmoro {

class RedrawGate {
public:
    // True when the lists differ from those last let through (or Invalidate was called); the
    // lists are then taken as drawn.
    bool NeedsDrawing(const std::vector<const DrawList*>& lists, Vector2 screenSize);
    void Invalidate() { valid_ = false; }

    static std::uint64_t Fingerprint(const std::vector<const DrawList*>& lists, Vector2 screenSize);

private:
    std::uint64_t last_ = 0;
    bool valid_ = false;
};

} // namespace velmoro
