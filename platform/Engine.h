#pragma once

// The engine runs the frame loop over one scene. A frame (Step) has nine phases, always in this
// order:
//
//   1 Input       the shell's systems hand over this frame's touches, pointer events and screen
//   2 Services    backends publish what finished on their threads (HTTP completions, progress,
//                 tracking results); app code sees outside work change only here
//   3 Update      Start hooks of components that have not started, then Update hooks
//   4 Tasks       tasks waiting for the next frame or a condition resume, in start order
//   5 Animate     animation state machines advance
//   6 Layout      user-interface layout
//   7 Destroy     objects and components destroyed during the frame are removed
//   8 Render      drawing, when there is a window or an offscreen target
//   9 EndOfFrame  tasks waiting for the end of the frame resume; the frame drawn in 8 is readable
//
// Phases 1, 2, 5, 6 and 8 belong to FrameSystems that backends and the toolkit register; the
// engine runs the others itself. Time comes from a FrameClock, so tests step frames of a fixed
// duration. Everything here runs on one thread, the main thread.

#include "Action.h"
#include "Object.h"
#include "SceneObject.h"
#include "Task.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace velmoro {

enum class FramePhase { Input, Services, Update, Tasks, Animate, Layout, Destroy, Render, EndOfFrame };
inline constexpr std::size_t kFramePhaseCount = 9;

class FrameSystem {
public:
    virtual ~FrameSystem() = default;
    virtual void RunPhase(FramePhase phase, Engine& engine) = 0;
};

class FrameClock {
public:
    virtual ~FrameClock() = default;
    // The duration of the frame about to run, in seconds.
    virtual double NextFrameDuration() = 0;
};

// Every frame lasts the same time: for tests and headless runs.
class FixedFrameClock final : public FrameClock {
public:
    explicit FixedFrameClock(double seconds = 1.0 / 60.0) : seconds_(seconds) {}
    double NextFrameDuration() override { return seconds_; }
    void SetDuration(double seconds) { seconds_ = seconds; }

private:
    double seconds_;
};

// Real time elapsed since the previous frame, capped so that a stall does not become a jump.
class SteadyFrameClock final : public FrameClock {
public:
    double NextFrameDuration() override;

private:
    std::int64_t last_ = 0;
};

// A registry of platform services by interface type. The engine does not own them.
class ServiceRegistry {
public:
    template <class I>
    void Set(I* service)
    {
        services_[std::type_index(typeid(I))] = service;
    }
    template <class I>
    I* TryGet() const
    {
        auto it = services_.find(std::type_index(typeid(I)));
        return it == services_.end() ? nullptr : static_cast<I*>(it->second);
    }
    template <class I>
    I& Get() const
    {
        I* service = TryGet<I>();
        assert(service && "platform service not installed");
        return *service;
    }

private:
    std::unordered_map<std::type_index, void*> services_;
};

namespace detail {
struct TaskRecord {
    Engine* engine = nullptr;
    Component* owner = nullptr; // the owner outlives the task: its removal ends the task first
    Task<>::Handle handle; // the started task; destroying it destroys what it awaits
    std::coroutine_handle<> current; // where it waits: itself, or the innermost task it awaits
    Wait wait = Wait::None;
    std::function<bool()> condition;
    std::uint64_t suspendedFrame = 0; // the frame in which the task last suspended
    bool suspendedAtEnd = false; // ... and whether that was in the end-of-frame phase
    bool running = false; // inside resume right now
    bool ended = false;
};
} // namespace detail

// A running task as a person reads it: its owner and what it is doing.
struct RunningTask {
    std::string owner; // the owner's scene path
    std::string ownerType; // the owner's class
    std::string name; // the task's name and those of the tasks it awaits: "IGetShops > SendRequest"
};

class Engine {
public:
    explicit Engine(std::unique_ptr<FrameClock> clock = std::make_unique<FixedFrameClock>());
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Builds the scene. Components added while `build` runs get no hooks until it returns;
    // then every component on an active object is woken (all Awake hooks first, in scene order,
    // then all OnEnable hooks), so every controller has registered itself before any starts.
    void LoadScene(const std::function<void(Engine&)>& build);
    bool loading() const { return loading_; }

    SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
    // Copies `source` with its subtree and components under `parent` (null: as a root), as its
    // last child. References inside the copied subtree are remapped to the copy. A copy of
    // `source` that was recycled is taken when there is one: it is made over as a fresh copy.
    SceneObject* Instantiate(const SceneObject& source, SceneObject* parent);

    std::size_t rootCount() const { return roots_.size(); }
    SceneObject* GetRoot(std::size_t index) const { return roots_.at(index).get(); }
    // An object by its path of names from a root, "Canvas/HomePage/Content".
    SceneObject* FindObject(std::string_view path) const;

    void Step();

    double deltaTime() const { return deltaTime_; }
    double time() const { return time_; }
    std::uint64_t frameCount() const { return frame_; }
    FramePhase phase() const { return phase_; }
    FrameClock& clock() { return *clock_; }

    void AddSystem(FramePhase phase, FrameSystem& system);
    void RemoveSystem(FrameSystem& system);

    ServiceRegistry& services() { return services_; }
    const ServiceRegistry& services() const { return services_; }

    TaskHandle StartTask(Component& owner, Task<> task);
    void StopTask(const TaskHandle& handle);
    void StopTasksOf(const Component& owner);
    std::size_t runningTaskCount() const;
    // The tasks that have not ended, in start order.
    std::vector<RunningTask> RunningTasks() const;

    void Destroy(SceneObject& object);
    void Destroy(Component& component);
    // Destroy for a copy of a template: at the end of the frame the copy leaves the scene as a
    // destroyed object does (its hooks run, its tasks end, every Ref to it and to its parts reads
    // as none), but its memory is kept: it is made over as a copy of its template, inactive and
    // outside the scene, unseen by anything, and the template's next Instantiate takes it. An
    // object that is no copy, or whose template is gone, is destroyed.
    void Recycle(SceneObject& object);
    // The recycled copies of `source` waiting for its next Instantiate.
    std::size_t recycledCount(const SceneObject& source) const;

private:
    friend class SceneObject;
    friend class Component;
    friend class TaskHandle;
    friend void detail::Suspend(detail::PromiseBase&, detail::Wait, std::function<bool()>);

    void RunSystems(FramePhase phase);
    void RunUpdates();
    void RunTasks(FramePhase phase);
    void Resume(detail::TaskRecord& record);
    void FinishTask(detail::TaskRecord& record);
    void CompactTasks();
    // "a task of RequestController on Services/Requests (IGetShops > SendRequest)": for the log.
    static std::string DescribeTask(const char* what, const detail::TaskRecord& record, const std::string& name);
    void RunDestroys();
    void Remove(SceneObject& object);
    void RemoveComponent(Component& component);

    // Lifecycle.
    void OnComponentAttached(Component& component);
    void RefreshSubtree(SceneObject& root);
    void Wake(const std::vector<Component*>& components);
    static void CollectComponents(SceneObject& root, std::vector<Component*>& out);
    void ResolveLiveness(Component& component);
    void Unregister(Component& component);

    struct PendingClone {
        const SceneObject* sourceOwner;
        std::size_t index; // the source component's place among its object's
        SceneObject* copyOwner;
        AnchorPtr anchor;
    };
    std::unique_ptr<SceneObject> CloneTree(const SceneObject& source, CloneMap& map,
                                           std::vector<PendingClone>& pending);
    void Renew(SceneObject& copy, const SceneObject& source, CloneMap& map, std::vector<PendingClone>& pending,
               std::vector<PendingClone>& renew);
    void CopyComponents(const CloneMap& map, const std::vector<PendingClone>& pending,
                        const std::vector<PendingClone>& renew);
    void RetireSubtree(SceneObject& object);
    std::unique_ptr<SceneObject> Detach(SceneObject& object);
    void RecycleNow(SceneObject& object);
    // What one copy works with, kept from copy to copy so that a copy allocates none of it.
    struct CopyWork {
        CloneMap map;
        std::vector<PendingClone> pending, renew;
        bool busy = false;
    };
    class CopyScratch {
    public:
        explicit CopyScratch(CopyWork& kept);
        ~CopyScratch();
        CopyScratch(const CopyScratch&) = delete;
        CopyScratch& operator=(const CopyScratch&) = delete;
        CopyWork& work() { return *work_; }

    private:
        CopyWork own_; // when the kept one is in use: a copy made inside a copy
        CopyWork* work_;
    };
    // A subtree's components, listed in memory kept from list to list: a list taken while another
    // is in use (in a hook it runs) has memory of its own.
    class ComponentScratch {
    public:
        explicit ComponentScratch(Engine& engine);
        ~ComponentScratch();
        ComponentScratch(const ComponentScratch&) = delete;
        ComponentScratch& operator=(const ComponentScratch&) = delete;
        std::vector<Component*>& list() { return list_; }

    private:
        Engine& engine_;
        std::vector<Component*> list_;
    };
    struct Recycled {
        AnchorPtr source; // the template's; kept, so that its address names no other object
        std::vector<std::unique_ptr<SceneObject>> copies;
    };

    std::vector<std::unique_ptr<SceneObject>>& SiblingsOf(SceneObject& object);
    template <class Hook>
    void Invoke(Component& component, Hook hook, const char* what);

    std::unique_ptr<FrameClock> clock_;
    std::vector<std::vector<Component*>> componentLists_; // the memory of lists not in use
    std::vector<std::unique_ptr<SceneObject>> roots_; // we own these
    std::vector<Component*> components_; // awake components in wake order; null = removed
    std::vector<Ref<SceneObject>> destroyObjects_;
    std::vector<Ref<SceneObject>> recycleObjects_;
    std::vector<Recycled> recycled_; // a few templates, looked up in turn
    CopyWork copyWork_;
    std::vector<Ref<Component>> destroyComponents_;
    std::vector<std::shared_ptr<detail::TaskRecord>> tasks_; // in start order
    std::array<std::vector<FrameSystem*>, kFramePhaseCount> systems_;
    ServiceRegistry services_;

    bool loading_ = false;
    bool tearingDown_ = false;
    double deltaTime_ = 0.0;
    double time_ = 0.0;
    std::uint64_t frame_ = 0;
    FramePhase phase_ = FramePhase::Input;
};

} // namespace velmoro
