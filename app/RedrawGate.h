#pragma once

// Decides whether a frame needs drawing, and how: it does when what the frame would draw differs
// from what was drawn last, or when the window asked for it (resized, uncovered). Two
// fingerprints say what a frame shows. The draw lists' covers everything of the 2D picture
// (rectangles, colours, clips, texts, textures with their change counts); the 3D scene's covers
// every camera that draws and every renderer it may draw (poses, meshes, materials, layers). So
// an app that only waits draws nothing and costs almost nothing, a still 3D view is not drawn
// again, and any change (input, an animation, a finished download, a turning model, a new camera
// picture, a toast) is drawn in its own frame.
//
// A 3D scene that changed since the last frame drawn is in motion: its frame may be drawn as a
// draft (Frame::sceneInMotion). Once it has held still for kRestFrames frames it is drawn once
// more in full, even though nothing changed, so that a view at rest always shows the full look;
// a camera's pictures, 30 a second, leave a still frame or two between them that are no rest.
//
// What the 3D fingerprint reads is what the 3D pass draws from: a component that changes the
// 3D picture in another way must be added to SceneFingerprint.

#include "platform/DrawList.h"

#include <cstdint>
#include <vector>

namespace velmoro {

class Engine;

class RedrawGate {
public:
    static constexpr int kRestFrames = 6;

    struct Frame {
        bool draw = false;
        bool sceneInMotion = false; // the 3D scene changed since the last frame drawn
        bool listsChanged = false; // the 2D picture differs from the last frame drawn
    };

    // Whether and how to draw a frame of these lists over a 3D scene of this fingerprint; a
    // frame to draw is taken as drawn.
    Frame Decide(const std::vector<const DrawList*>& lists, Vector2 screenSize, std::uint64_t scene = 0);
    // True when the lists differ from those last let through (or Invalidate was called), with
    // no 3D scene.
    bool NeedsDrawing(const std::vector<const DrawList*>& lists, Vector2 screenSize)
    {
        return Decide(lists, screenSize).draw;
    }
    void Invalidate() { valid_ = false; }

    static std::uint64_t Fingerprint(const std::vector<const DrawList*>& lists, Vector2 screenSize);
    // What the engine's 3D scene shows: its cameras that draw and the renderers they may draw.
    // Equal values: the 3D pass would draw the same pictures. `drawsOnScreen`, when given, is
    // set to whether a camera draws into the frame itself (not into a target texture).
    static std::uint64_t SceneFingerprint(const Engine& engine, bool* drawsOnScreen = nullptr);
    // What to draw again when only the 3D views the lists show have moved: regions of the
    // frame (pixels, lower-left origin, none overlapping) and, for each, the first item it must
    // draw (counted through the lists in order). Over a view whose picture is opaque (its
    // cameras clear to an opaque colour, its quad opaque), only the view and what lies over it
    // are drawn, and all of it only in the rounded corners; elsewhere everything in the view's
    // rectangle is. Empty when the lists show no such view.
    struct Damage {
        Rect rect;
        std::size_t firstItem = 0;
    };
    static std::vector<Damage> RenderTargetDamage(const std::vector<const DrawList*>& lists, const Engine& engine);

private:
    std::uint64_t last_ = 0;
    std::uint64_t lastScene_ = 0;
    bool valid_ = false;
    bool lastInMotion_ = false; // the last frame drawn had its 3D scene in motion
    int stillFrames_ = 0; // frames since the 3D scene last changed
};

} // namespace velmoro
