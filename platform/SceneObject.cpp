/*
 * Keeps an object's place in the scene tree: its parent, its position among its siblings and its
 * active flag. The list that owns an object comes from the engine's SiblingsOf, and moving the
 * object moves its unique_ptr within or between such lists, so its address stays the same. A
 * change of flag or parent is followed by RefreshSubtree, except while the engine is loading.
 * Destroying and recycling are left to the engine.
 */
#include "SceneObject.h"

#include "Engine.h"

#include <algorithm>
#include <cassert>

namespace velmoro {

SceneObject::SceneObject(Engine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

std::string SceneObject::Path() const { return parent_ ? parent_->Path() + "/" + name_ : name_; }

bool SceneObject::activeInHierarchy() const
{
    for (const SceneObject* at = this; at; at = at->parent_)
        if (!at->activeSelf_)
            return false;
    return true;
}

void SceneObject::SetActive(bool active)
{
    // Setting the flag to what it already is does not refresh the subtree.
    if (activeSelf_ == active)
        return;
    activeSelf_ = active;
    if (!engine_.loading())
        engine_.RefreshSubtree(*this);
}

SceneObject* SceneObject::GetChild(std::size_t index) const
{
    // With asserts compiled out, an index out of range gives null.
    assert(index < children_.size() && "child index out of range");
    return index < children_.size() ? children_[index].get() : nullptr;
}

std::size_t SceneObject::GetSiblingIndex() const
{
    const auto& siblings = engine_.SiblingsOf(const_cast<SceneObject&>(*this));
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return i;
    assert(false && "an object is missing from its parent's children");
    return 0;
}

void SceneObject::SetSiblingIndex(std::size_t index)
{
    auto& siblings = engine_.SiblingsOf(*this);
    std::size_t from = GetSiblingIndex();
    // An index past the end means the last place. The list holds at least this object, so size() -
    // 1 cannot wrap.
    std::size_t to = std::min(index, siblings.size() - 1);
    if (from == to)
        return;
    // `to` is the index after the move: taking A from 0 to 2 in A B C D leaves B C D, then gives B
    // C A D.
    std::unique_ptr<SceneObject> self = std::move(siblings[from]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(from));
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(to), std::move(self));
}

void SceneObject::SetAsLastSibling() { SetSiblingIndex(engine_.SiblingsOf(*this).size() - 1); }
void SceneObject::SetAsFirstSibling() { SetSiblingIndex(0); }

bool SceneObject::IsChildOf(const SceneObject& ancestor) const
{
    for (const SceneObject* at = this; at; at = at->parent_)
        if (at == &ancestor)
            return true;
    return false;
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays)
{
    if (parent == parent_)
        return;
    // IsChildOf starts at the object itself, so this also refuses making an object its own parent.
    // A cycle would cut the subtree off from the roots and leave it owning itself.
    if (parent && parent->IsChildOf(*this)) {
        assert(false && "an object cannot become a child of its own subtree");
        return;
    }
    assert(!parent || &parent->engine_ == &engine_);
    // The world pose is read while the old parent still applies; once parent_ changes it would
    // follow the new one.
    Vector3 position = transform_.GetPosition();
    Quaternion rotation = transform_.GetRotation();
    Vector3 scale = transform_.GetLossyScale();

    auto& from = engine_.SiblingsOf(*this);
    auto it = std::find_if(from.begin(), from.end(), [this](const auto& p) { return p.get() == this; });
    // Ownership is held here between the two lists; erasing the entry without moving it out first
    // would destroy the object.
    std::unique_ptr<SceneObject> self = std::move(*it);
    from.erase(it);
    // Must come between the two SiblingsOf calls: the first has to give the old parent's list, the
    // second the new one's.
    parent_ = parent;
    engine_.SiblingsOf(*this).push_back(std::move(self));

    if (worldPositionStays) {
        transform_.SetPosition(position);
        transform_.SetRotation(rotation);
        // A root counts as having a parent of scale 1. World scale 6 under a parent of scale 2
        // becomes local scale 3; an axis where the parent's scale is 0 keeps its local scale, as
        // no value could restore it.
        Vector3 parentScale = parent ? parent->transform_.GetLossyScale() : Vector3(1.0f);
        for (int axis = 0; axis < 3; ++axis)
            if (parentScale[axis] != 0.0f)
                transform_.localScale[axis] = scale[axis] / parentScale[axis];
    }
    if (!engine_.loading())
        engine_.RefreshSubtree(*this);
}

SceneObject* SceneObject::Find(std::string_view path) const
{
    // An empty path gives this object itself. Inactive children match too, and there is no going
    // back: if the first child "a" has no "b", "a/b" gives null even when a second "a" has one.
    const SceneObject* at = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (const auto& child : at->children_) {
            if (child->name_ == name) {
                next = child.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<SceneObject*>(at);
}

Component* SceneObject::Attach(std::unique_ptr<Component> component, Cloner cloner)
{
    Component* raw = component.get();
    // The owner and both lists are set before the engine hears of the component. components_ and
    // cloners_ grow together, so one index serves for a component and its copier.
    raw->owner_ = this;
    components_.push_back(std::move(component));
    cloners_.push_back(cloner);
    engine_.OnComponentAttached(*raw);
    return raw;
}

void SceneObject::Destroy() { engine_.Destroy(*this); }

void SceneObject::Recycle() { engine_.Recycle(*this); }

} // namespace velmoro
