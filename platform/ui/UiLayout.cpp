/*
 * Lays out and paints the UI trees afresh on each run. Collect flattens the active objects into a
 * list with each parent before its children, Sizes resolves widths and then heights, the scroll
 * views move their content, Positions turns sizes into pixel rectangles and clips, and Paint fills
 * the draw list and the touch targets. The phases loop over that list instead of recursing:
 * forward when a node needs its parent's result, backward when it needs its children's. nodes_,
 * contexts_, clips_ and clipped_ share one index, so they must stay in step.
 */
#include "UiLayout.h"

#include "platform/Engine.h"
#include "platform/TextEngine.h"
#include "platform/ui/AlphaGroup.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/Control.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/RectClip.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ShadowEffect.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiGraphic.h"

#include <algorithm>

namespace velmoro {

namespace {

// A faded-out subtree is drawn as nothing and takes no touches.
constexpr float kInvisible = 0.001f;

} // namespace

void UiLayout::Run(Engine& engine, const Screen& screen, TextEngine& text, float deltaTime, DrawList& out,
                   std::vector<HitTarget>& hits)
{
    // Collect stamps this number on each rectangle it reaches; one it does not reach keeps an
    // older number.
    ++pass_;
    tree_ = 0;
    nodes_.nodes.clear();
    nodes_.graphics.clear();
    contexts_.clear();
    out.Clear();
    hits.clear();
    screen_ = screen;

    // Canvases in sorting order, then scene order.
    std::vector<std::pair<int, SceneObject*>> canvases;
    for (std::size_t i = 0; i < engine.rootCount(); ++i) {
        SceneObject* root = engine.GetRoot(i);
        Canvas* canvas = root->GetComponent<Canvas>();
        if (canvas && canvas->enabled() && root->activeSelf() && root->GetComponent<UiRect>())
            canvases.emplace_back(canvas->sortingOrder, root);
    }
    // The sort must be stable so that canvases of equal order keep their scene order: orders 0, 5,
    // 0 give the first 0, the second 0, then 5. Later canvases are painted over earlier ones.
    std::stable_sort(canvases.begin(), canvases.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, root] : canvases)
        Collect(*root, -1, Context{});

    // Widths come first because the height of wrapped text depends on the width it gets.
    for (int axis = 0; axis < 2; ++axis)
        Sizes(axis, text);
    for (int i = 0; i < nodes_.size(); ++i)
        if (ScrollView* scroll = nodes_[i].scroll)
            scroll->LateUpdate(deltaTime);
    Positions(screen);
    Paint(text, screen, out, hits);
}

void UiLayout::Collect(SceneObject& object, int parent, const Context& inherited)
{
    // Testing the object's own flag is enough: an inactive parent returns here before its children
    // are visited.
    if (!object.activeSelf())
        return;
    UiRect* rect = object.GetComponent<UiRect>();
    if (!rect)
        return; // not a UI object: neither it nor its subtree is laid out
    // The index, unlike a reference, stays good while the children are appended, which may move
    // the list's elements. That is why the reference below lives in its own block.
    int index = nodes_.size();
    nodes_.nodes.emplace_back();
    Context context = inherited;
    {
        UiNode& node = nodes_.nodes.back();
        node.object = &object;
        node.rect = rect;
        node.parent = parent;
        // The tree as one number: the objects in order, each with its parent.
        const std::uint64_t place = std::uint64_t{reinterpret_cast<std::uintptr_t>(&object)} * 0x9E3779B97F4A7C15u +
            static_cast<std::uint64_t>(parent + 1);
        // Multiplying after each object makes the order count, so swapping two siblings changes
        // the number, barring a collision. The parent goes in plus one, which turns a root's -1
        // into 0. Sizes, texts and components are not part of it.
        tree_ = (tree_ ^ place) * 0xFF51AFD7ED558CCDu;
        // An object's graphics form one unbroken range in the shared list, because its children
        // are collected only after this loop has ended.
        node.graphicsBegin = static_cast<std::uint32_t>(nodes_.graphics.size());
        rect->pass_ = pass_;
        std::vector<Control*> controls;
        for (std::size_t c = 0; c < object.componentCount(); ++c) {
            Component* component = object.GetComponentAt(c);
            // A disabled component counts as absent: a disabled clip does not clip, and a disabled
            // group does not place its children.
            if (!component->enabled())
                continue;
            auto* ui = dynamic_cast<UiComponent*>(component);
            if (!ui)
                continue;
            // The casts below rely on the role alone, so a component must return the role that
            // fits its class. Of several label, group, control or field components the first is
            // kept; for the other single slots the last one wins.
            switch (ui->role()) {
            case UiRole::Rect: break;
            case UiRole::Canvas: node.canvas = static_cast<Canvas*>(ui); break;
            case UiRole::Graphic:
                nodes_.graphics.push_back(static_cast<UiGraphic*>(ui));
                if (!node.label)
                    node.label = dynamic_cast<TextLabel*>(ui);
                break;
            case UiRole::LayoutGroup:
                if (!node.group)
                    node.group = static_cast<LayoutGroup*>(ui);
                break;
            case UiRole::SizeHint:
                node.hint = static_cast<LayoutSizeHint*>(ui);
                node.ignoreLayout = node.hint->ignoreLayout;
                break;
            case UiRole::ContentFitter: node.fitter = static_cast<ContentSizeFitter*>(ui); break;
            case UiRole::AspectFitter: node.aspect = static_cast<AspectRatioFitter*>(ui); break;
            case UiRole::AlphaGroup: {
                auto* group = static_cast<AlphaGroup*>(ui);
                node.alphaGroup = group;
                // Nested groups multiply: 0.5 inside 0.5 gives 0.25. The two flags are joined with
                // "and", so an inner group cannot switch back on what an outer one switched off.
                context.alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
                context.interactable = context.interactable && group->interactable;
                context.blocks = context.blocks && group->blocksInput;
                break;
            }
            case UiRole::Clip: node.clip = static_cast<RectClip*>(ui); break;
            case UiRole::Shadow: node.shadow = static_cast<ShadowEffect*>(ui); break;
            case UiRole::ScrollView: node.scroll = static_cast<ScrollView*>(ui); break;
            case UiRole::Control:
                controls.push_back(static_cast<Control*>(ui));
                if (!node.control)
                    node.control = static_cast<Control*>(ui);
                if (!node.field)
                    node.field = dynamic_cast<InputField*>(ui);
                break;
            }
        }
        node.graphicsEnd = static_cast<std::uint32_t>(nodes_.graphics.size());
        // Done after the loop because an alpha group may come after the control in the object's
        // component list and must still apply to it.
        for (Control* control : controls)
            control->groupsAllow_ = context.interactable;
    }
    // Pushed before the children are visited, so the context gets the same index as its node.
    contexts_.push_back(context);
    for (std::size_t i = 0; i < object.childCount(); ++i)
        Collect(*object.GetChild(i), index, context);
    // One past the last descendant; for a node without children that is its index plus 1.
    nodes_[index].end = nodes_.size();
}

void UiLayout::Sizes(int axis, TextEngine& text)
{
    auto a = static_cast<std::size_t>(axis);
    auto ga = axis;
    int count = nodes_.size();

    // Bottom-up: what each object offers to its parent's group and to its own fitter.
    for (int i = count - 1; i >= 0; --i) {
        UiNode& node = nodes_[i];
        node.min[a] = node.preferred[a] = node.flexible[a] = 0.0f;
        // Only a fitter on the object or a group on its parent uses these values. Other nodes skip
        // the work, text measuring above all, though a group of their own still calculates.
        bool asked = node.fitter || (node.parent >= 0 && nodes_[node.parent].group);
        if (!asked && !node.group)
            continue;
        if (node.group)
            node.group->CalculateLayout(axis, nodes_, i);
        if (node.label && asked) {
            // On the y axis the label is measured at the width that the x pass has just settled.
            float preferred =
                axis == 0 ? node.label->PreferredWidth(text) : node.label->PreferredHeight(text, node.rect->size().x);
            node.preferred[a] = std::max(node.preferred[a], preferred);
        }
        // A hint replaces what was measured, even with a smaller value, and a negative field means
        // not set. A label that wants 120 with a preferredWidth of 80 gets 80; with a minWidth of
        // 100 as well, the last step raises it to 100.
        if (const LayoutSizeHint* hint = node.hint) {
            float min = axis == 0 ? hint->minWidth : hint->minHeight;
            float preferred = axis == 0 ? hint->preferredWidth : hint->preferredHeight;
            float flexible = axis == 0 ? hint->flexibleWidth : hint->flexibleHeight;
            if (min >= 0.0f)
                node.min[a] = min;
            if (preferred >= 0.0f)
                node.preferred[a] = preferred;
            if (flexible >= 0.0f)
                node.flexible[a] = flexible;
        }
        node.preferred[a] = std::max(node.preferred[a], node.min[a]);
    }

    // Top-down: each rectangle from its parent's, its own fitters, then its group's children.
    for (int i = 0; i < count; ++i) {
        UiNode& node = nodes_[i];
        UiRect& rect = *node.rect;
        if (node.parent < 0) {
            // A canvas fills the screen, in layout units.
            float factor = node.canvas ? std::max(1e-3f, node.canvas->scaleFactor) : 1.0f;
            // Pixels to layout units: 1290 pixels at 3 pixels per point and a scale factor of 1
            // give 430. The lower bounds keep a zero scale from dividing by zero.
            Vector2 logical = screen_.size / (std::max(1e-3f, screen_.pixelsPerPoint) * factor);
            rect.parentSize_ = logical;
            rect.size_[ga] = logical[ga];
            if (node.group)
                node.group->SetLayout(axis, nodes_, i);
            continue;
        }
        float parentSize = nodes_[node.parent].rect->size_[ga];
        rect.parentSize_[ga] = parentSize;
        // The part of the size that comes from the anchors. In a parent 400 wide, anchors 0 and 1
        // give 400, and two equal anchors give 0; sizeDelta is then added to it.
        float span = parentSize * (rect.anchorMax[ga] - rect.anchorMin[ga]);
        // Solves size = span + sizeDelta for sizeDelta: a preferred 250 over a span of 400 stores
        // -150. This overwrites whatever sizeDelta was set before on that axis.
        if (const ContentSizeFitter* fitter = node.fitter) {
            FitMode mode = axis == 0 ? fitter->horizontalFit : fitter->verticalFit;
            if (mode == FitMode::PreferredSize)
                rect.sizeDelta[ga] = node.preferred[a] - span;
            else if (mode == FitMode::MinSize)
                rect.sizeDelta[ga] = node.min[a] - span;
        }
        // Runs after the fitter, so on an axis that both control the ratio decides.
        if (const AspectRatioFitter* aspect = node.aspect; aspect && aspect->aspectRatio > 0.0f) {
            float ratio = aspect->aspectRatio;
            switch (aspect->aspectMode) {
            case AspectMode::None: break;
            case AspectMode::WidthControlsHeight:
                if (axis == 1)
                    rect.sizeDelta.y = rect.size_.x / ratio - span;
                break;
            case AspectMode::HeightControlsWidth:
                if (axis == 0) {
                    // The x pass comes before this pass's heights, so the height is worked out
                    // here from the anchors and sizeDelta.y. parentSize_.y has not been written
                    // yet in this pass and holds its earlier value.
                    float height = rect.parentSize_.y * (rect.anchorMax.y - rect.anchorMin.y) + rect.sizeDelta.y;
                    rect.sizeDelta.x = height * ratio - span;
                }
                break;
            case AspectMode::FitInParent:
            case AspectMode::EnvelopeParent:
                // Waits for the y axis, when both of the parent's sizes are known.
                if (axis == 1) {
                    // Centred in the parent, at the largest (smallest) size that fits (covers) it.
                    Vector2 parent = nodes_[node.parent].rect->size_;
                    bool fit = aspect->aspectMode == AspectMode::FitInParent;
                    bool wide = parent.y > 0.0f && parent.x / parent.y > ratio;
                    // For a parent of 400 by 200 and a ratio of 1, the parent is the wider shape:
                    // fitting takes its height and gives 200 by 200, covering takes its width and
                    // gives 400 by 400.
                    Vector2 size =
                        (wide == fit) ? Vector2(parent.y * ratio, parent.y) : Vector2(parent.x, parent.x / ratio);
                    rect.anchorMin = Vector2(0.0f);
                    rect.anchorMax = Vector2(1.0f);
                    // Makes up for a pivot off the centre: with 200 units to spare and a pivot at
                    // 0 the shift is 100; with a pivot at 0.5 it is 0.
                    rect.anchoredPosition = (parent - size) * (Vector2(0.5f) - rect.pivot);
                    rect.sizeDelta = size - parent;
                    // The x pass is over, so the width is stored directly. The span was taken with
                    // the old anchors and is replaced to match the new ones, so that the sum below
                    // comes to size.y.
                    rect.size_.x = size.x;
                    span = parent.y;
                }
                break;
            }
        }
        rect.size_[ga] = span + rect.sizeDelta[ga];
        // The group needs this object's final size, and must run before the loop reaches the
        // children, whose sizes are worked out from what it sets.
        if (node.group)
            node.group->SetLayout(axis, nodes_, i);
    }
}

void UiLayout::Positions(const Screen& screen)
{
    int count = nodes_.size();
    clips_.assign(static_cast<std::size_t>(count), Rect{});
    clipped_.assign(static_cast<std::size_t>(count), 0);
    float canvasScale = std::max(1e-3f, screen.pixelsPerPoint);
    for (int i = 0; i < count; ++i) {
        UiNode& node = nodes_[i];
        UiRect& rect = *node.rect;
        auto ui = static_cast<std::size_t>(i);
        if (node.parent < 0) {
            float factor = node.canvas ? std::max(1e-3f, node.canvas->scaleFactor) : 1.0f;
            rect.screen_ = {0.0f, 0.0f, screen.size.x, screen.size.y};
            // Pixels per layout unit, the inverse of the division in Sizes: 430 units times 3 fill
            // 1290 pixels again.
            rect.scale_ = Vector2(canvasScale * factor);
            continue;
        }
        const UiRect& parent = *nodes_[node.parent].rect;
        Rect local = rect.LocalRectIn(parent.size_);
        Vector2 s = parent.scale_;
        Vector2 lowerLeft{parent.screen_.x + local.x * s.x, parent.screen_.y + local.y * s.y};
        Vector2 size{local.width * s.x, local.height * s.y};
        Vector3 own = node.object->transform().localScale;
        // Scales around the pivot, in pixels only; the size in layout units stays as it was. A
        // width of 100 at x = 0 with scale 0.5 and pivot 0.5 keeps its middle at 50 and runs from
        // 25 to 75.
        if (own.x != 1.0f || own.y != 1.0f) {
            Vector2 pivotPoint = lowerLeft + size * rect.pivot;
            size *= Vector2(own.x, own.y);
            lowerLeft = pivotPoint - size * rect.pivot;
        }
        rect.screen_ = {lowerLeft.x, lowerLeft.y, size.x, size.y};
        // Children read this scale as their parent's, so scales multiply down the tree.
        rect.scale_ = s * Vector2(own.x, own.y);
        // The clip that applies to this node comes from its parent's clip and the parent itself
        // when the parent clips its subtree.
        auto up = static_cast<std::size_t>(node.parent);
        if (nodes_[node.parent].clip) {
            // The flag is needed beside the rectangle: an unclipped parent holds an empty one, and
            // intersecting with that would hide everything below it.
            clips_[ui] = clipped_[up] ? clips_[up].Intersect(parent.screen_) : parent.screen_;
            clipped_[ui] = 1;
        } else {
            clips_[ui] = clips_[up];
            clipped_[ui] = clipped_[up];
        }
    }
}

void UiLayout::Paint(TextEngine& text, const Screen& screen, DrawList& out, std::vector<HitTarget>& hits)
{
    Rect screenRect{0.0f, 0.0f, screen.size.x, screen.size.y};
    // What is drawn over a subtree once all of it is drawn: a field's caret and selection, a
    // scroll view's indicator.
    struct Overlay {
        int end;
        InputField* field;
        ScrollView* scroll;
        std::size_t node;
    };
    std::vector<Overlay> overlays;
    // Works as a stack, since an inner subtree ends no later than the one around it. A field at
    // index 4 with children 5 and 6 has end 7, so its caret is painted just before node 7: over
    // its own text, under what follows.
    auto closeOverlays = [&](int upTo) {
        while (!overlays.empty() && overlays.back().end <= upTo) {
            Overlay open = overlays.back();
            overlays.pop_back();
            const Rect* clip = clipped_[open.node] ? &clips_[open.node] : nullptr;
            if (open.field)
                open.field->PaintCaret(text, out, clip);
            else
                open.scroll->PaintIndicator(out, clip);
        }
    };

    for (int i = 0; i < nodes_.size(); ++i) {
        closeOverlays(i);
        UiNode& node = nodes_[i];
        UiRect& rect = *node.rect;
        auto ui = static_cast<std::size_t>(i);
        const Context& context = contexts_[ui];
        bool isClipped = clipped_[ui] != 0;
        Rect visible = isClipped ? clips_[ui].Intersect(rect.screen_) : rect.screen_;
        visible = visible.Intersect(screenRect);
        rect.clipped_ = isClipped;
        rect.clip_ = clips_[ui];
        // Nothing is drawn for a nearly transparent node or one wholly outside its clip or the
        // screen.
        rect.drawn_ = context.alpha > kInvisible && visible.width > 0.0f && visible.height > 0.0f;
        if (node.field) {
            // Comes before the drawn test, so it also runs for a field out of view, and before the
            // field's child labels, which come later in the list, are painted.
            node.field->PrepareDisplay(text);
            overlays.push_back({node.end, node.field, nullptr, ui});
        }
        // Skips this node only, not its subtree: a child may reach outside its parent's rectangle
        // and still be visible.
        if (!rect.drawn_)
            continue;
        if (node.scroll)
            overlays.push_back({node.end, nullptr, node.scroll, ui});
        GraphicPaint paint;
        paint.rect = rect.screen_;
        paint.scale = rect.scale_.x;
        paint.alpha = context.alpha;
        paint.clip = isClipped ? &clips_[ui] : nullptr;
        // All of the object's graphics are painted as shadow first, so no shadow covers a sibling
        // graphic. The offset grows with the scale: a distance of -2 at scale 3 is 6 pixels down.
        // Shadows add no touch targets.
        if (const ShadowEffect* shadow = node.shadow) {
            GraphicPaint offset = paint;
            offset.rect.x += shadow->effectDistance.x * rect.scale_.x;
            offset.rect.y += shadow->effectDistance.y * rect.scale_.y;
            offset.shadowColor = &shadow->effectColor;
            for (std::uint32_t g = node.graphicsBegin; g < node.graphicsEnd; ++g)
                nodes_.graphics[g]->Paint(offset, out);
        }
        for (std::uint32_t g = node.graphicsBegin; g < node.graphicsEnd; ++g) {
            UiGraphic* graphic = nodes_.graphics[g];
            graphic->Paint(paint, out);
            // Targets are listed in paint order, so the last one that contains a point is the
            // topmost. The visible part is stored, so what a clip cuts away takes no touch.
            if (graphic->raycastTarget && context.blocks)
                hits.push_back({Ref<UiGraphic>(graphic), Ref<SceneObject>(node.object), visible});
        }
    }
    // The loop closes overlays only up to the last node's index; those of subtrees that reach the
    // end of the list are painted here.
    closeOverlays(nodes_.size());
}

} // namespace velmoro
