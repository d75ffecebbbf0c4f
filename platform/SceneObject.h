#pragma once

// A scene object: a named node of the scene tree with its own active flag, a transform, a render
// layer and an ordered list of components. Objects are owned by their parent (root objects by
// the engine) and made through the engine (Engine::CreateObject, Instantiate).
//
// An object is active in the hierarchy when its own flag and those of all its parents are set.
// Destroy() removes it, with its whole subtree, at the end of the frame: until then it is still
// there, still a child of its parent and still counted among its children. Recycle() does the
// same for a copy of a template, and keeps the copy out of the scene for the template's next
// copy (Engine::Recycle).

#include "Component.h"
#include "Object.h"
#include "Transform.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace velmoro {

class Engine;
struct ComponentCopier;

enum class IncludeInactive { No, Yes };

class SceneObject final : public Object {
public:
    ~SceneObject() override;

    Engine& engine() const { return engine_; }
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // The names from the root down to this object, joined by "/".
    std::string Path() const;

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    int layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }

    // Hierarchy.
    SceneObject* parent() const { return parent_; }
    std::size_t childCount() const { return children_.size(); }
    SceneObject* GetChild(std::size_t index) const;
    std::size_t GetSiblingIndex() const;
    void SetSiblingIndex(std::size_t index);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    // Moves this object under `parent` (null: to the roots) as its last child. With
    // worldPositionStays the world position, rotation and scale are kept; otherwise the local
    // pose is kept and the world pose follows the new parent.
    void SetParent(SceneObject* parent, bool worldPositionStays = true);
    bool IsChildOf(const SceneObject& ancestor) const;
    // A direct or deeper child by a "/"-separated path of names (the first match at each step).
    SceneObject* Find(std::string_view path) const;

    // Components.
    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    template <class T>
    T* GetComponent() const;
    // Self first, then depth first through the children.
    template <class T>
    T* GetComponentInChildren(IncludeInactive inactive = IncludeInactive::No) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(IncludeInactive inactive = IncludeInactive::No) const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInParent() const;
    std::size_t componentCount() const { return components_.size(); }
    Component* GetComponentAt(std::size_t index) const { return components_[index].get(); }

    void Destroy();
    void Recycle();
    bool destroyRequested() const { return destroyRequested_; }

private:
    friend class Engine;
    friend class Transform;
    friend class Component;

    SceneObject(Engine& engine, std::string name);
    using Cloner = const ComponentCopier*;
    Component* Attach(std::unique_ptr<Component> component, Cloner cloner);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, IncludeInactive inactive, bool firstOnly) const;
    template <class T>
    T* FirstInChildren(IncludeInactive inactive) const; // what CollectInChildren finds first

    Engine& engine_;
    std::string name_;
    Transform transform_{*this};
    bool activeSelf_ = true;
    bool destroyRequested_ = false;
    int layer_ = 0;
    SceneObject* parent_ = nullptr; // our parent owns us
    std::vector<std::unique_ptr<SceneObject>> children_; // we own these
    std::vector<std::unique_ptr<Component>> components_; // we own these
    std::vector<Cloner> cloners_; // how to copy each component
    AnchorPtr copiedFrom_; // the template this object is a copy of (Instantiate), if any
};

template <class T>
std::unique_ptr<Component> CloneComponent(const Component& source)
{
    if constexpr (std::is_copy_constructible_v<T>)
        return std::unique_ptr<Component>(new T(static_cast<const T&>(source)));
    else
        return nullptr; // not copyable: a template holding it is copied without it
}

// Makes `at`, a T, over as a copy of `source`, another T, in the same memory: the copy of a
// recycled template copy keeps its components' blocks.
template <class T>
void RenewComponent(Component& at, const Component& source) noexcept
{
    if constexpr (std::is_copy_constructible_v<T>) {
        T* place = static_cast<T*>(&at);
        place->~T();
        ::new (static_cast<void*>(place)) T(static_cast<const T&>(source));
    }
}

// How the components of one class are copied: a new copy, or a copy made over an old one.
struct ComponentCopier {
    std::unique_ptr<Component> (*copy)(const Component&);
    void (*renew)(Component&, const Component&) noexcept; // null: not copyable
};

template <class T>
inline constexpr ComponentCopier kComponentCopier{&CloneComponent<T>,
                                                  std::is_copy_constructible_v<T> ? &RenewComponent<T> : nullptr};

template <class T, class... Args>
T* SceneObject::AddComponent(Args&&... args)
{
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = component.get();
    Attach(std::move(component), &kComponentCopier<T>);
    return raw;
}

namespace detail {
// `component` as a T, or null. A final class is told by its exact type, one comparison, where a
// dynamic_cast would walk the component's bases comparing each by name.
template <class T>
T* ComponentAs(Component* component)
{
    if constexpr (std::is_final_v<T>)
        return typeid(*component) == typeid(T) ? static_cast<T*>(component) : nullptr;
    else
        return dynamic_cast<T*>(component);
}
} // namespace detail

template <class T>
T* SceneObject::GetComponent() const
{
    for (const auto& component : components_)
        if (auto* found = detail::ComponentAs<T>(component.get()))
            return found;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const
{
    std::vector<T*> out;
    for (const auto& component : components_)
        if (auto* found = detail::ComponentAs<T>(component.get()))
            out.push_back(found);
    return out;
}

template <class T>
void SceneObject::CollectInChildren(std::vector<T*>& out, IncludeInactive inactive, bool firstOnly) const
{
    if (inactive == IncludeInactive::No && !activeSelf_)
        return;
    for (const auto& component : components_) {
        if (auto* found = detail::ComponentAs<T>(component.get())) {
            out.push_back(found);
            if (firstOnly)
                return;
        }
    }
    for (const auto& child : children_) {
        child->CollectInChildren(out, inactive, firstOnly);
        if (firstOnly && !out.empty())
            return;
    }
}

template <class T>
T* SceneObject::FirstInChildren(IncludeInactive inactive) const
{
    if (inactive == IncludeInactive::No && !activeSelf_)
        return nullptr;
    for (const auto& component : components_)
        if (auto* found = detail::ComponentAs<T>(component.get()))
            return found;
    for (const auto& child : children_)
        if (T* found = child->FirstInChildren<T>(inactive))
            return found;
    return nullptr;
}

template <class T>
T* SceneObject::GetComponentInChildren(IncludeInactive inactive) const
{
    if (inactive == IncludeInactive::No && !activeInHierarchy())
        return nullptr;
    return FirstInChildren<T>(inactive);
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(IncludeInactive inactive) const
{
    std::vector<T*> out;
    if (inactive == IncludeInactive::No && !activeInHierarchy())
        return out;
    CollectInChildren(out, inactive, false);
    return out;
}

template <class T>
T* SceneObject::GetComponentInParent() const
{
    for (const SceneObject* at = this; at; at = at->parent_)
        if (T* found = at->GetComponent<T>())
            return found;
    return nullptr;
}

} // namespace velmoro
