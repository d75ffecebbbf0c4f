#pragma once

// One layout pass over every UI tree of the scene, once a frame in the layout phase:
//   1. collect the UI objects under each canvas (active ones, each with a UiRect), depth first;
//   2. per axis, x then y: sizes bottom-up (text, layout groups, size hints), then rectangles
//      top-down (anchors, fitters, layout groups placing their children);
//   3. scroll views move their content;
//   4. screen rectangles, scales, clips and opacity top-down, and the draw list and the hit
//      targets in drawing order.
// The results stay on each UiRect (screenRect, drawn) until the next pass.

#include "platform/DrawList.h"
#include "platform/ui/UiNode.h"

#include <cstdint>
#include <vector>

namespace velmoro {

class Engine;
class TextEngine;

struct HitTarget {
    Ref<UiGraphic> graphic; // weak: the scene may change before the next touch
    Ref<SceneObject> object;
    Rect rect; // pixels, already cut to the clip
};

class UiLayout {
public:
    struct Screen {
        Vector2 size{0.0f}; // pixels
        float pixelsPerPoint = 1.0f;
    };

    void Run(Engine& engine, const Screen& screen, TextEngine& text, float deltaTime, DrawList& out,
             std::vector<HitTarget>& hits);
    std::uint64_t pass() const { return pass_; }
    std::size_t nodeCount() const { return nodes_.nodes.size(); }
    // The UI objects of the last pass, depth first (in drawing order); valid until the scene
    // changes (objects are removed after the layout phase).
    const UiNodes& nodes() const { return nodes_; }
    // The last pass's tree folded into one number (each object in order with its parent): the
    // same from pass to pass while the tree is.
    std::uint64_t treeFold() const { return tree_; }

private:
    struct Context {
        float alpha = 1.0f;
        bool interactable = true;
        bool blocks = true;
    };
    void Collect(SceneObject& object, int parent, const Context& context);
    void Sizes(int axis, TextEngine& text);
    void Positions(const Screen& screen);
    void Paint(TextEngine& text, const Screen& screen, DrawList& out, std::vector<HitTarget>& hits);

    UiNodes nodes_;
    std::vector<Context> contexts_; // per node
    std::vector<Rect> clips_; // per node: the clip that applies to it
    std::vector<std::uint8_t> clipped_;
    std::uint64_t pass_ = 0;
    std::uint64_t tree_ = 0;
    Screen screen_;
};

} // namespace velmoro
