/*
 * Runs a scene of objects and components frame by frame: Step advances the clock and walks fixed
 * phases, calling systems, component hooks and waiting tasks in each. Objects enter through
 * CreateObject or as template copies through Instantiate, and waking appends their components to
 * one registry that the update phase walks by index. Destroy and Recycle only queue; the destroy
 * phase does the removal, so raw pointers held by a walk stay good while hooks run. A recycled
 * copy is made over after its template and kept for the next Instantiate. Tasks are coroutines,
 * each with a record of what it waits for and which frame to resume.
 */
#include "Engine.h"

#include "GuardedCall.h"
#include "Log.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <exception>

namespace velmoro {

// ---------------------------------------------------------------------------------------------
// Clocks

double SteadyFrameClock::NextFrameDuration()
{
    auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // A last_ of 0 reads as no earlier frame, so the first frame counts as a sixtieth of a second.
    // Later ones divide microseconds: a difference of 20000 gives 0.02.
    double seconds = last_ == 0 ? 1.0 / 60.0 : static_cast<double>(now - last_) / 1e6;
    last_ = now;
    // A frame after a stall (a debugger, a slow disk) counts as a tenth of a second at most,
    // so scrolling and animation do not leap.
    return std::clamp(seconds, 0.0, 0.1);
}

// ---------------------------------------------------------------------------------------------
// Construction and the scene

Engine::Engine(std::unique_ptr<FrameClock> clock) : clock_(std::move(clock)) {}

Engine::~Engine()
{
    // Tasks go first: their frames may hold references into the scene. No hooks run while the
    // scene is taken down; the app does no shutdown work.
    tearingDown_ = true;
    for (auto& record : tasks_) {
        record->ended = true;
        // Only a suspended coroutine may be destroyed, so a task whose code is on the stack right
        // now is left alone.
        if (record->handle && !record->running)
            record->handle.destroy();
        record->handle = {};
    }
    tasks_.clear();
    // The registry holds raw pointers into the objects, so it is emptied before the objects go.
    components_.clear();
    recycled_.clear();
    roots_.clear();
}

void Engine::LoadScene(const std::function<void(Engine&)>& build)
{
    // While this is set, attached components and new copies are not woken. They are woken together
    // below, so an Awake can already find the whole scene.
    loading_ = true;
    build(*this);
    loading_ = false;
    std::vector<Component*> all;
    for (std::size_t i = 0; i < roots_.size(); ++i)
        CollectComponents(*roots_[i], all);
    // Components that were awake before this call are collected too, but Wake does not awaken them
    // twice, so a scene built on top of another wakes only what is new.
    Wake(all);
}

// Makes an object without components under `parent`, or a root when that is null. The list of
// siblings owns it; the returned pointer is borrowed.
SceneObject* Engine::CreateObject(std::string name, SceneObject* parent)
{
    assert(!parent || &parent->engine() == this);
    std::unique_ptr<SceneObject> object(new SceneObject(*this, std::move(name)));
    SceneObject* raw = object.get();
    // Set before SiblingsOf, which picks the owning list by it; otherwise the object would land
    // among the roots.
    raw->parent_ = parent;
    SiblingsOf(*raw).push_back(std::move(object));
    return raw;
}

std::vector<std::unique_ptr<SceneObject>>& Engine::SiblingsOf(SceneObject& object)
{
    return object.parent_ ? object.parent_->children_ : roots_;
}

// The part before the first slash names a root and the rest is looked up below it:
// "Page/List/Item" tries "List/Item" in each root called "Page". Roots may share a name, so a miss
// in one goes on to the next.
SceneObject* Engine::FindObject(std::string_view path) const
{
    std::size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (const auto& root : roots_) {
        if (root->name() != rootName)
            continue;
        if (slash == std::string_view::npos)
            return root.get();
        if (SceneObject* found = root->Find(path.substr(slash + 1)))
            return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Template copies

std::unique_ptr<SceneObject> Engine::CloneTree(const SceneObject& source, CloneMap& map,
                                               std::vector<PendingClone>& pending)
{
    // Copies only the objects here. Each component gets just a new anchor, paired with its
    // original's in the map, and an entry in `pending`; CopyComponents makes it once all pairs are
    // known, so a Ref to a part that comes later in the tree can be remapped too.
    std::unique_ptr<SceneObject> copy(new SceneObject(*this, source.name_));
    copy->activeSelf_ = source.activeSelf_;
    copy->layer_ = source.layer_;
    copy->transform_.CopyLocalPose(source.transform_);
    map.Add(source.anchor().get(), copy->anchor());
    copy->components_.reserve(source.components_.size());
    copy->cloners_.reserve(source.components_.size());
    for (std::size_t index = 0; index < source.components_.size(); ++index) {
        auto anchor = std::make_shared<Anchor>();
        map.Add(source.components_[index]->anchor().get(), anchor);
        pending.push_back({&source, index, copy.get(), std::move(anchor)});
    }
    // The copy joins its parent only once the whole subtree is made, so a copy placed inside its
    // own source never meets itself here.
    copy->children_.reserve(source.children_.size());
    for (const auto& child : source.children_) {
        std::unique_ptr<SceneObject> childCopy = CloneTree(*child, map, pending);
        childCopy->parent_ = copy.get();
        copy->children_.push_back(std::move(childCopy));
    }
    return copy;
}

// Lends the engine's kept work lists, or this scratch's own when those are busy because one copy
// is made inside another. Sharing one map would mix the anchors of two copies.
Engine::CopyScratch::CopyScratch(CopyWork& kept) : work_(kept.busy ? &own_ : &kept) { work_->busy = true; }

Engine::CopyScratch::~CopyScratch()
{
    // Clearing the vectors keeps their capacity, so the next copy seldom has to allocate.
    work_->map.Clear();
    work_->pending.clear();
    work_->renew.clear();
    work_->busy = false;
}

// Hands out a kept copy when the template has one, and clones the tree otherwise. Both then take
// the same way: join the parent's children, or the roots when it is null, and wake.
SceneObject* Engine::Instantiate(const SceneObject& source, SceneObject* parent)
{
    assert(&source.engine() == this && (!parent || &parent->engine() == this));
    std::unique_ptr<SceneObject> copy;
    for (Recycled& kept : recycled_) {
        // Templates are compared by anchor and not by address, since a later object may come to
        // lie where an earlier one was.
        if (kept.source == source.anchor() && !kept.copies.empty()) {
            copy = std::move(kept.copies.back());
            kept.copies.pop_back();
            break;
        }
    }
    if (!copy) {
        CopyScratch scratch(copyWork_);
        CopyWork& work = scratch.work();
        copy = CloneTree(source, work.map, work.pending);
        // All pairs of anchors must be in the map before it is sealed and the components are
        // copied with it.
        work.map.Seal();
        CopyComponents(work.map, work.pending, work.renew);
    }
    // RecycleNow finds the template through this. It is set for a kept copy as well, because Renew
    // has cleared it.
    copy->copiedFrom_ = source.anchor();
    SceneObject* raw = copy.get();
    raw->parent_ = parent;
    SiblingsOf(*raw).push_back(std::move(copy));
    // A copy of a hidden template wakes when it is shown: nothing in it would wake now.
    if (!loading_ && raw->activeInHierarchy())
        RefreshSubtree(*raw);
    return raw;
}

void Engine::CopyComponents(const CloneMap& map, const std::vector<PendingClone>& pending,
                            const std::vector<PendingClone>& renew)
{
    // The map stays in force for all the copying below, which is how the Refs in the copies come
    // to name parts of the copy.
    CloneMap::Scope scope(map);
    for (const PendingClone& item : renew) {
        const Component& original = *item.sourceOwner->components_[item.index];
        // Renew lists an entry here only when both objects have the same cloners in the same
        // order, so one index names the same class on both sides.
        Component& component = *item.copyOwner->components_[item.index];
        {
            Object::NextAnchor next(item.anchor);
            item.sourceOwner->cloners_[item.index]->renew(component, original);
        }
        component.AdoptAnchor(item.anchor);
        component.owner_ = item.copyOwner;
    }
    for (const PendingClone& item : pending) {
        const SceneObject& from = *item.sourceOwner;
        const Component& original = *from.components_[item.index];
        std::unique_ptr<Component> component;
        {
            Object::NextAnchor next(item.anchor);
            component = from.cloners_[item.index]->copy(original);
        }
        // A class that cannot be copied is left out and the rest of the object is still made. Its
        // cloner is not added either, so the two lists stay in step, index by index.
        if (!component) {
            Log::Error("cannot copy component ", original.TypeName(), " of ", from.Path(), ": it is not copyable");
            continue;
        }
        component->AdoptAnchor(item.anchor);
        component->owner_ = item.copyOwner;
        // Entries come in the template's order, so the copy's components end up in that order as
        // well, apart from those skipped above.
        item.copyOwner->components_.push_back(std::move(component));
        item.copyOwner->cloners_.push_back(from.cloners_[item.index]);
    }
}

// Makes `copy`, which has left the scene, over as a copy of `source`. The objects are kept, each
// with a new anchor (every Ref to the old copy reads as none); components of the same classes
// in the same order are made over in place, the others dropped and copied anew, and so are the
// children of an object whose children no longer match the template's.
void Engine::Renew(SceneObject& copy, const SceneObject& source, CloneMap& map, std::vector<PendingClone>& pending,
                   std::vector<PendingClone>& renew)
{
    copy.name_ = source.name_;
    copy.activeSelf_ = source.activeSelf_;
    copy.destroyRequested_ = false;
    copy.layer_ = source.layer_;
    copy.transform_.CopyLocalPose(source.transform_);
    copy.copiedFrom_ = nullptr;
    // An anchor that nothing but its object holds is kept: there is no Ref to it that must read
    // as none.
    if (copy.anchor().use_count() > 1)
        static_cast<Object&>(copy).AdoptAnchor(std::make_shared<Anchor>());
    map.Add(source.anchor().get(), copy.anchor());
    // One difference in number, class or order, or one cloner without `renew`, sends all the
    // components of this object down the slower way. A copy with 2 components of a template with 3
    // is such a case.
    bool same = copy.components_.size() == source.components_.size();
    for (std::size_t index = 0; same && index < source.components_.size(); ++index)
        same = copy.cloners_[index] == source.cloners_[index] && source.cloners_[index]->renew;
    if (!same) {
        // RetireSubtree has already run the last hooks of these components, ended their tasks and
        // taken them out of the registry, so they can simply be freed.
        copy.components_.clear();
        copy.cloners_.clear();
    }
    for (std::size_t index = 0; index < source.components_.size(); ++index) {
        const AnchorPtr* old = same ? &copy.components_[index]->anchor() : nullptr;
        // The same rule for a component: a count of 1 means that only the component holds its
        // anchor, so it stays. A component that was dropped above gets a new one in any case.
        AnchorPtr anchor = old && old->use_count() == 1 ? *old : std::make_shared<Anchor>();
        map.Add(source.components_[index]->anchor().get(), anchor);
        (same ? renew : pending).push_back({&source, index, &copy, std::move(anchor)});
    }
    // Children are paired by position once their numbers agree. Names need not match, as each pair
    // is made over in full, and a child with other components is dealt with in its own call.
    if (copy.children_.size() == source.children_.size()) {
        for (std::size_t index = 0; index < source.children_.size(); ++index)
            Renew(*copy.children_[index], *source.children_[index], map, pending, renew);
        return;
    }
    copy.children_.clear();
    for (const auto& child : source.children_) {
        std::unique_ptr<SceneObject> childCopy = CloneTree(*child, map, pending);
        childCopy->parent_ = &copy;
        copy.children_.push_back(std::move(childCopy));
    }
}

// ---------------------------------------------------------------------------------------------
// Component lifecycle

template <class Hook>
void Engine::Invoke(Component& component, Hook hook, const char* what)
{
    // Calling through a pointer to a virtual member still reaches the class's own override. A hook
    // that throws is reported under its class, name and object path, and the caller goes on to the
    // next component.
    GuardedCall([&] { (component.*hook)(); },
                [&] { return Log::Concat(component.TypeName(), "::", what, " on ", component.object().Path()); });
}

// Appends an object's components before those of its children, so parents are woken first.
// Inactive objects are included; Wake decides which of them are due.
void Engine::CollectComponents(SceneObject& root, std::vector<Component*>& out)
{
    // True only for a list that has never held anything; a scratch list lent out again keeps its
    // room.
    if (out.capacity() == 0)
        out.reserve(64);
    for (const auto& component : root.components_)
        out.push_back(component.get());
    for (std::size_t i = 0; i < root.children_.size(); ++i)
        CollectComponents(*root.children_[i], out);
}

void Engine::OnComponentAttached(Component& component)
{
    // During a load LoadScene wakes everything at the end. Otherwise the component wakes now,
    // unless its object is inactive: then it sleeps until a refresh finds the object active.
    if (!loading_)
        Wake({&component});
}

Engine::ComponentScratch::ComponentScratch(Engine& engine) : engine_(engine)
{
    // Each use takes a list of its own from the pool, since a hook may refresh another subtree
    // while an outer walk is still going through its list.
    if (!engine.componentLists_.empty()) {
        list_ = std::move(engine.componentLists_.back());
        engine.componentLists_.pop_back();
    }
}

Engine::ComponentScratch::~ComponentScratch()
{
    list_.clear();
    engine_.componentLists_.push_back(std::move(list_));
}

// Brings a subtree in line after its activity may have changed, in either direction: components
// not yet awake wake, and each one turns live or stops being live as its state now says.
void Engine::RefreshSubtree(SceneObject& root)
{
    ComponentScratch scratch(*this);
    std::vector<Component*>& all = scratch.list();
    CollectComponents(root, all);
    Wake(all);
}

void Engine::Wake(const std::vector<Component*>& components)
{
    // Removal happens only in the destroy phase, never inside a hook, so the pointers collected
    // by the caller stay valid while the hooks below run.
    for (Component* component : components) {
        // Tested for each component just before its turn, because an earlier Awake may have hidden
        // its object or asked for its removal.
        if (component->awake_ || component->destroyRequested_ || !component->owner_->activeInHierarchy())
            continue;
        // Set before the hook runs, so a Wake nested inside this Awake does not call it again.
        component->awake_ = true;
        component->registryIndex_ = components_.size();
        components_.push_back(component);
        Invoke(*component, &Component::Awake, "Awake");
    }
    // A second pass, so that the components of the list have had their Awake before the first
    // OnEnable among them runs here.
    for (Component* component : components)
        ResolveLiveness(*component);
}

void Engine::ResolveLiveness(Component& component)
{
    if (tearingDown_)
        return;
    // All four conditions must hold. Hooks run only when the answer differs from `live_`, so
    // calling this again without a change does nothing.
    bool live =
        component.enabled_ && component.awake_ && !component.destroyRequested_ && component.owner_->activeInHierarchy();
    if (live == component.live_)
        return;
    // Stored before the hook, so a nested call from inside OnEnable sees the component as live and
    // can pair it with an OnDisable.
    component.live_ = live;
    if (live)
        Invoke(component, &Component::OnEnable, "OnEnable");
    else
        Invoke(component, &Component::OnDisable, "OnDisable");
}

void Engine::RunUpdates()
{
    // Components that wake during this phase are appended beyond `count` and get their Start in a
    // later frame. The walk goes by index because appending may move the list's storage.
    std::size_t count = components_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = components_[i];
        // A slot is null once its component has been unregistered and before the destroy phase has
        // closed the gap.
        if (component && component->live_ && !component->started_) {
            component->started_ = true;
            Invoke(*component, &Component::Start, "Start");
        }
    }
    // `started_` is tested again because a component may turn live after the first loop has passed
    // it. If the Start of slot 5 enables slot 2 for the first time, slot 2 gets its Start and
    // first Update in the next frame.
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = components_[i];
        if (component && component->live_ && component->started_)
            Invoke(*component, &Component::Update, "Update");
    }
}

void Engine::Unregister(Component& component)
{
    // Only awake components are registered; the slot is compacted away in the destroy phase.
    if (component.awake_ && component.registryIndex_ < components_.size() &&
        components_[component.registryIndex_] == &component)
        components_[component.registryIndex_] = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Destroy

void Engine::Destroy(SceneObject& object)
{
    if (object.destroyRequested_)
        return;
    object.destroyRequested_ = true;
    // Queued as a Ref, so an entry whose object has meanwhile gone with its parent reads as none
    // and is skipped.
    destroyObjects_.emplace_back(&object);
}

void Engine::Recycle(SceneObject& object)
{
    // The flag is shared with Destroy, so the first request decides: an object already queued for
    // destruction is not kept, nor the other way round.
    if (object.destroyRequested_)
        return;
    object.destroyRequested_ = true;
    recycleObjects_.emplace_back(&object);
}

std::size_t Engine::recycledCount(const SceneObject& source) const
{
    for (const Recycled& kept : recycled_)
        if (kept.source == source.anchor())
            return kept.copies.size();
    return 0;
}

void Engine::Destroy(Component& component)
{
    if (component.destroyRequested_)
        return;
    component.destroyRequested_ = true;
    destroyComponents_.emplace_back(&component);
}

void Engine::RunDestroys()
{
    // Hooks that run here may destroy more; whatever is asked for before the phase ends goes in
    // this phase too.
    while (!destroyComponents_.empty() || !destroyObjects_.empty() || !recycleObjects_.empty()) {
        // The queue is taken out before it is walked, so hooks can add to the member without
        // disturbing this loop; the outer loop then picks up what they added.
        std::vector<Ref<Component>> components = std::exchange(destroyComponents_, {});
        for (const auto& ref : components)
            if (Component* component = ref.get())
                RemoveComponent(*component);
        std::vector<Ref<SceneObject>> objects = std::exchange(destroyObjects_, {});
        for (const auto& ref : objects)
            if (SceneObject* object = ref.get())
                Remove(*object);
        std::vector<Ref<SceneObject>> recycle = std::exchange(recycleObjects_, {});
        for (const auto& ref : recycle)
            if (SceneObject* object = ref.get())
                RecycleNow(*object);
    }
    auto removed = std::remove(components_.begin(), components_.end(), nullptr);
    if (removed == components_.end())
        return;
    components_.erase(removed, components_.end());
    // Unregister finds a component by its index, so each index must follow the move. From [A,
    // null, B, C] the list becomes [A, B, C], and B's index goes from 2 to 1.
    for (std::size_t i = 0; i < components_.size(); ++i)
        components_[i]->registryIndex_ = i;
}

void Engine::RemoveComponent(Component& component)
{
    SceneObject& owner = *component.owner_;
    if (component.live_) {
        // Cleared before the hook, so nothing that OnDisable does can bring a second OnDisable.
        component.live_ = false;
        Invoke(component, &Component::OnDisable, "OnDisable");
    }
    if (component.awake_)
        Invoke(component, &Component::OnDestroy, "OnDestroy");
    // Tasks end after the hooks, so one that was started in OnDisable or OnDestroy is ended too.
    // Their records point to the component and must not outlive it as live tasks.
    StopTasksOf(component);
    Unregister(component);
    // Searched for only now, as the hooks may have changed the list. Erasing frees the component,
    // so the reference must not be used afterwards.
    for (std::size_t at = 0; at < owner.components_.size(); ++at) {
        if (owner.components_[at].get() == &component) {
            owner.components_.erase(owner.components_.begin() + static_cast<std::ptrdiff_t>(at));
            owner.cloners_.erase(owner.cloners_.begin() + static_cast<std::ptrdiff_t>(at));
            return;
        }
    }
}

// Ends the life of every component collected from a subtree but frees nothing: first the OnDisable
// calls, then the OnDestroy calls, then tasks and registry slots. Hooks can therefore still reach
// their neighbours in the subtree.
void Engine::RetireSubtree(SceneObject& object)
{
    ComponentScratch scratch(*this);
    std::vector<Component*>& all = scratch.list();
    CollectComponents(object, all);
    for (Component* component : all) {
        // Once this is set, neither Wake nor ResolveLiveness turns the component live again,
        // whatever a hook does.
        component->destroyRequested_ = true;
        if (component->live_) {
            component->live_ = false;
            Invoke(*component, &Component::OnDisable, "OnDisable");
        }
    }
    for (Component* component : all)
        if (component->awake_)
            Invoke(*component, &Component::OnDestroy, "OnDestroy");
    for (Component* component : all) {
        StopTasksOf(*component);
        Unregister(*component);
    }
}

std::unique_ptr<SceneObject> Engine::Detach(SceneObject& object)
{
    auto& siblings = SiblingsOf(object);
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &object; });
    assert(it != siblings.end());
    std::unique_ptr<SceneObject> detached = std::move(*it);
    siblings.erase(it);
    // Cleared only after the erase, because SiblingsOf chose the list by it.
    detached->parent_ = nullptr;
    return detached;
}

void Engine::Remove(SceneObject& object)
{
    // The hooks run while the object still has its place, so its parent and path can be used in
    // them.
    RetireSubtree(object);
    Detach(object).reset(); // clears the anchors of the subtree: every Ref to it reads as none now
}

void Engine::RecycleNow(SceneObject& object)
{
    // Kept for its template while that is still in the scene, outside the copy, and while no
    // more copies wait than a long page holds.
    constexpr std::size_t kMostKept = 512;
    const SceneObject* source =
        object.copiedFrom_ ? static_cast<const SceneObject*>(object.copiedFrom_->target) : nullptr;
    Recycled* kept = nullptr;
    // A template that is itself about to go, or that is the object or lies inside it, would be
    // retired along with the copy, so there is nothing to keep the copy for.
    if (source && !source->destroyRequested_ && source != &object && !source->IsChildOf(object)) {
        for (Recycled& each : recycled_)
            if (each.source == object.copiedFrom_)
                kept = &each;
        if (!kept)
            kept = &recycled_.emplace_back(Recycled{object.copiedFrom_, {}});
        // With 512 copies already waiting, the next one is removed for good.
        if (kept->copies.size() >= kMostKept)
            kept = nullptr;
    }
    if (!kept) {
        Remove(object);
        return;
    }
    RetireSubtree(object);
    std::unique_ptr<SceneObject> copy = Detach(object);
    {
        CopyScratch scratch(copyWork_);
        CopyWork& work = scratch.work();
        // Made over here, after the hooks have run, and not in Instantiate, which hands a kept
        // copy out as it is. The copy carries the template's state as of this moment.
        Renew(*copy, *source, work.map, work.pending, work.renew);
        work.map.Seal();
        CopyComponents(work.map, work.pending, work.renew);
    }
    // Must come before the erase below, which may move the entry that `kept` points to.
    kept->copies.push_back(std::move(copy));
    // Copies of templates that are gone go with them.
    std::erase_if(recycled_, [](const Recycled& each) { return !each.source->target; });
}

// ---------------------------------------------------------------------------------------------
// Tasks

namespace detail {

void Suspend(PromiseBase& promise, Wait wait, std::function<bool()> condition)
{
    TaskRecord* record = promise.record;
    assert(record && "a task must be started with StartCoroutine before it can wait");
    record->wait = wait;
    record->condition = std::move(condition);
    record->suspendedFrame = record->engine->frame_;
    // Tells RunTasks whether an end-of-frame wait began in that very phase, and so has to last
    // until the next frame.
    record->suspendedAtEnd = record->engine->phase_ == FramePhase::EndOfFrame;
}

void PromiseBase::unhandled_exception() noexcept
{
    error = std::current_exception();
    try {
        if (!failure)
            failure = std::make_unique<Failure>();
        // A failure of the awaited task that passes through here keeps the chain it came up.
        const bool passing = failure->rethrown && failure->rethrown == error;
        // With the name "Open" and a failure rethrown from "Load", the chain reads "Open > Load".
        // An exception that the task threw itself, even after catching the awaited one, gives just
        // "Open".
        failure->chain = passing ? std::string(name) + " > " + failure->rethrownFrom : std::string(name);
        failure->rethrown = nullptr;
    } catch (...) {
        // Out of memory while naming the place; the failure itself still stands.
    }
}

std::coroutine_handle<> PromiseBase::Finish() noexcept
{
    if (!continuation)
        return std::noop_coroutine(); // a started task: back to the engine
    // The next resume must go to the awaiter, as the awaited task is done.
    if (record)
        record->current = continuation;
    return continuation;
}

std::coroutine_handle<> StartAwaited(PromiseBase& awaited, std::coroutine_handle<> awaitedHandle, PromiseBase& awaiter,
                                     std::coroutine_handle<> awaiterHandle)
{
    assert(awaiter.record && "a task awaits others only once it is started");
    // Awaiter and awaited share one record, so a wait deep down in the chain parks the whole task,
    // and `current` leads straight back to the innermost frame.
    awaited.record = awaiter.record;
    awaited.continuation = awaiterHandle;
    awaiter.awaiting = &awaited;
    awaiter.record->current = awaitedHandle;
    return awaitedHandle;
}

void EndAwaited(PromiseBase& awaited, PromiseBase& awaiter)
{
    awaiter.awaiting = nullptr;
    if (!awaited.error)
        return;
    try {
        if (!awaiter.failure)
            awaiter.failure = std::make_unique<PromiseBase::Failure>();
        // Noted so that unhandled_exception can tell this failure, passing through, from a new one
        // raised by the awaiter.
        awaiter.failure->rethrown = awaited.error;
        awaiter.failure->rethrownFrom = awaited.FailedIn();
    } catch (...) {
        // Out of memory: the failure goes on up under a shorter name.
    }
}

// Names the tasks from the outermost to the one waited for now, as in "Open > Load > Fetch".
std::string ChainOf(const PromiseBase& promise)
{
    std::string chain = promise.name;
    for (const PromiseBase* inner = promise.awaiting; inner; inner = inner->awaiting)
        chain.append(" > ").append(inner->name);
    return chain;
}

} // namespace detail

bool TaskHandle::IsRunning() const
{
    // The handle holds the record weakly, so a task whose record is gone reads as not running.
    auto record = record_.lock();
    return record && !record->ended;
}

void TaskHandle::Stop() const
{
    if (auto record = record_.lock())
        record->engine->StopTask(*this);
}

TaskHandle Engine::StartTask(Component& owner, Task<> task)
{
    Task<>::Handle handle = task.Release();
    assert(handle && "a task can be started once");
    auto record = std::make_shared<detail::TaskRecord>();
    record->engine = this;
    record->owner = &owner;
    record->handle = handle;
    record->current = handle;
    handle.promise().record = record.get();
    // Listed and counted before the first run, so the task can already be found and stopped while
    // it runs.
    tasks_.push_back(record);
    ++owner.liveTasks_;
    TaskHandle result{std::weak_ptr<detail::TaskRecord>(record)};
    Resume(*record);
    return result;
}

void Engine::Resume(detail::TaskRecord& record)
{
    record.wait = detail::Wait::None;
    record.condition = nullptr;
    // Marks the frame as being on the stack: FinishTask then leaves it undestroyed and RunTasks
    // does not resume it again.
    record.running = true;
    record.current.resume();
    record.running = false;
    if (record.handle.done()) {
        const detail::PromiseBase& promise = record.handle.promise();
        // Logged before FinishTask, which destroys the frame that holds the promise and its error.
        if (promise.error)
            LogFailure(DescribeTask("a task of ", record, promise.FailedIn()), promise.error);
        FinishTask(record);
    } else if (record.ended) {
        FinishTask(record); // stopped from inside itself
    }
}

void Engine::FinishTask(detail::TaskRecord& record)
{
    // A task that stops itself comes here twice: first while running, when it is counted off and
    // marked, then from Resume, when only its frame is left to destroy.
    if (!record.ended)
        --record.owner->liveTasks_;
    record.ended = true;
    if (record.running || !record.handle)
        return; // the frame goes once the task has suspended
    record.current = {};
    // Emptied before the destroy, so a destructor in the frame that stops this task again finds no
    // handle.
    Task<>::Handle handle = std::exchange(record.handle, {});
    handle.destroy(); // and with it the task it awaits, held in its frame
}

std::string Engine::DescribeTask(const char* what, const detail::TaskRecord& record, const std::string& name)
{
    return Log::Concat(what, record.owner->TypeName(), " on ", record.owner->object().Path(), " (", name, ")");
}

std::vector<RunningTask> Engine::RunningTasks() const
{
    std::vector<RunningTask> running;
    for (const auto& record : tasks_)
        if (!record->ended && record->handle)
            running.push_back(
                {record->owner->object().Path(), record->owner->TypeName(), detail::ChainOf(record->handle.promise())});
    return running;
}

void Engine::StopTask(const TaskHandle& handle)
{
    if (auto record = handle.record_.lock())
        if (record->engine == this)
            FinishTask(*record);
}

void Engine::StopTasksOf(const Component& owner)
{
    // Most components run no task: removing a page of items must not scan every task for each.
    for (std::size_t i = 0; i < tasks_.size() && owner.liveTasks_ > 0; ++i)
        if (tasks_[i]->owner == &owner && !tasks_[i]->ended)
            FinishTask(*tasks_[i]);
}

std::size_t Engine::runningTaskCount() const
{
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const auto& record) { return !record->ended; }));
}

void Engine::RunTasks(FramePhase phase)
{
    // Tasks started while this phase runs have run already, inside StartCoroutine; they are
    // beyond `count` and wait for a later phase.
    std::size_t count = tasks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Holds the record through the resume, since a task started meanwhile may move the storage
        // of the list.
        std::shared_ptr<detail::TaskRecord> record = tasks_[i];
        if (record->ended || record->running)
            continue;
        bool due = false;
        if (phase == FramePhase::Tasks) {
            if (record->wait == detail::Wait::NextFrame) {
                // A task that waits in frame 10 goes on in frame 11 at the earliest, even when it
                // began its wait before this phase of frame 10.
                due = record->suspendedFrame < frame_;
            } else if (record->wait == detail::Wait::Until && record->suspendedFrame < frame_) {
                // A condition that throws ends its task, whatever it throws; the others go on.
                bool checked = GuardedCall([&] { due = record->condition(); },
                                           [&] {
                                               return DescribeTask("a wait condition of ", *record,
                                                                   detail::ChainOf(record->handle.promise()));
                                           });
                if (!checked) {
                    FinishTask(*record);
                    continue;
                }
            }
        } else if (record->wait == detail::Wait::EndOfFrame) {
            // A wait begun during the update of frame 10 is due at the end of frame 10; one begun
            // in the end-of-frame phase itself is due at the end of frame 11.
            due = record->suspendedFrame < frame_ || !record->suspendedAtEnd;
        }
        if (due)
            Resume(*record);
    }
    CompactTasks();
}

void Engine::CompactTasks()
{
    // A record that has ended but still has its handle belongs to a task stopped while running; it
    // stays until its frame is destroyed.
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                                [](const auto& record) { return record->ended && !record->handle; }),
                 tasks_.end());
}

// ---------------------------------------------------------------------------------------------
// The frame

void Engine::AddSystem(FramePhase phase, FrameSystem& system)
{
    // The engine does not own systems, so one must be removed before it is destroyed. Within a
    // phase they run in the order they were added.
    systems_[static_cast<std::size_t>(phase)].push_back(&system);
}

void Engine::RemoveSystem(FrameSystem& system)
{
    for (auto& list : systems_)
        list.erase(std::remove(list.begin(), list.end(), &system), list.end());
}

void Engine::RunSystems(FramePhase phase)
{
    phase_ = phase;
    // A copy: a system may register or remove systems while it runs.
    std::vector<FrameSystem*> list = systems_[static_cast<std::size_t>(phase)];
    // A system removed during this round is still called if its turn has not come, so it must live
    // until the round is over.
    for (FrameSystem* system : list)
        system->RunPhase(phase, *this);
}

void Engine::Step()
{
    // Raised before any phase runs, so waits begun in the last frame count as older than this one.
    ++frame_;
    deltaTime_ = clock_->NextFrameDuration();
    time_ += deltaTime_;

    RunSystems(FramePhase::Input);
    RunSystems(FramePhase::Services);
    // Set by hand because the hooks run before RunSystems would set it, and a task that suspends
    // inside a hook reads the phase.
    phase_ = FramePhase::Update;
    RunUpdates();
    RunSystems(FramePhase::Update);
    phase_ = FramePhase::Tasks;
    RunTasks(FramePhase::Tasks);
    RunSystems(FramePhase::Tasks);
    RunSystems(FramePhase::Animate);
    RunSystems(FramePhase::Layout);
    phase_ = FramePhase::Destroy;
    // Hooks, tasks and layout of this frame still meet objects destroyed during it; the systems of
    // the destroy and render phases no longer do.
    RunDestroys();
    // Drops the records of tasks that ended with their components, whose owner pointers must not
    // be followed any more.
    CompactTasks();
    RunSystems(FramePhase::Destroy);
    RunSystems(FramePhase::Render);
    phase_ = FramePhase::EndOfFrame;
    RunTasks(FramePhase::EndOfFrame);
    RunSystems(FramePhase::EndOfFrame);
}

} // namespace velmoro
