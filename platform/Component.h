#pragma once

// A component is a piece of behaviour or data attached to one scene object. The engine calls its
// hooks:
//   Awake      once, when the component first finds its object active in the hierarchy (for a
//              loaded scene: after the whole scene exists, before any OnEnable);
//   OnEnable   each time it becomes enabled and active in the hierarchy;
//   Start      once, in the update phase of the first frame in which it is enabled and active,
//              before its first Update;
//   Update     once a frame while it is enabled and its object is active in the hierarchy;
//   OnDisable  each time it stops being enabled and active;
//   OnDestroy  when it is removed from the scene at the end of the frame (only if it was awake).
//
// Components are copied with their object when a template is copied: a component class must be
// copy constructible for its object to be copyable. The copy constructor is the place where a
// component decides what a copy shares; Ref members are remapped by the engine (Object.h), raw
// pointers are not, so scene references belong in Refs.

#include "Object.h"
#include "Task.h"

#include <cstddef>
#include <string>

namespace velmoro {

class Engine;
class SceneObject;
class Transform;

class Component : public Object {
public:
    ~Component() override = default;

    SceneObject& object() const { return *owner_; }
    Transform& transform() const;
    Engine& engine() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;

    // Starts a task owned by this component. The task runs at once up to its first wait; the
    // frame loop resumes it from then on. It ends when it returns, when it is stopped, or when
    // this component is removed from the scene.
    TaskHandle StartCoroutine(Task<> task);
    void StopCoroutine(const TaskHandle& handle);
    void StopAllCoroutines();

    // Removes this component from its object at the end of the frame.
    void Destroy();

    // The demangled class name, for diagnostics.
    std::string TypeName() const;

protected:
    Component() = default;
    // A copy starts unattached, not awake and not started; it keeps the enabled flag.
    Component(const Component& other) : Object(), enabled_(other.enabled_) {}

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

private:
    friend class Engine;
    friend class SceneObject;

    SceneObject* owner_ = nullptr; // our object owns us
    bool enabled_ = true;
    bool awake_ = false;
    bool started_ = false;
    bool live_ = false; // counted as enabled and active: OnEnable ran without OnDisable since
    bool destroyRequested_ = false;
    std::size_t registryIndex_ = 0; // where the engine keeps us among the awake components
    std::size_t liveTasks_ = 0; // our tasks that have not ended
};

} // namespace velmoro
