#pragma once

// One UI object as the layout pass sees it in a frame: its components sorted by role, the sizes
// it offers to a layout group, and where it lies in the flat, depth-first list of the frame's
// UI objects. Nodes live for one layout pass; nothing keeps them.

#include "platform/ui/UiRect.h"

#include <cstdint>
#include <vector>

namespace velmoro {

class SceneObject;
class Canvas;
class UiGraphic;
class TextLabel;
class LayoutGroup;
class LayoutSizeHint;
class ContentSizeFitter;
class AspectRatioFitter;
class AlphaGroup;
class RectClip;
class ShadowEffect;
class ScrollView;
class InputField;
class Control;

struct UiNode {
    SceneObject* object = nullptr;
    UiRect* rect = nullptr;
    int parent = -1;
    int end = 0; // one past the last node of this node's subtree
    std::uint32_t graphicsBegin = 0, graphicsEnd = 0;
    Canvas* canvas = nullptr;
    TextLabel* label = nullptr;
    LayoutGroup* group = nullptr;
    LayoutSizeHint* hint = nullptr;
    ContentSizeFitter* fitter = nullptr;
    AspectRatioFitter* aspect = nullptr;
    AlphaGroup* alphaGroup = nullptr;
    RectClip* clip = nullptr;
    ShadowEffect* shadow = nullptr;
    ScrollView* scroll = nullptr;
    InputField* field = nullptr;
    Control* control = nullptr; // the first enabled control (button, toggle, field)
    // Sizes offered to a parent's layout group, per axis, from the bottom-up pass.
    float min[2] = {0, 0};
    float preferred[2] = {0, 0};
    float flexible[2] = {0, 0};
    bool ignoreLayout = false;
};

// The nodes of one pass, and what layout groups do with their children.
class UiNodes {
public:
    std::vector<UiNode> nodes;
    std::vector<UiGraphic*> graphics;

    UiNode& operator[](int i) { return nodes[static_cast<std::size_t>(i)]; }
    const UiNode& operator[](int i) const { return nodes[static_cast<std::size_t>(i)]; }
    int size() const { return static_cast<int>(nodes.size()); }

    // The children of `parent` that take part in its layout group, in order.
    template <class F>
    void ForEachLayoutChild(int parent, F&& f) const
    {
        const UiNode& p = (*this)[parent];
        for (int child = parent + 1; child < p.end; child = (*this)[child].end)
            if (!(*this)[child].ignoreLayout)
                f(child);
    }
    int LayoutChildCount(int parent) const
    {
        int count = 0;
        ForEachLayoutChild(parent, [&](int) { ++count; });
        return count;
    }
    // Places a child on one axis from the parent's top (y) or left (x) edge, `pos` in layout
    // units; with a size (>= 0) the child is also sized.
    void SetChildAlongAxis(int child, int axis, float pos, float size = -1.0f);
};

} // namespace velmoro
