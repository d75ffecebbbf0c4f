#pragma once

// A list of listeners that a control calls when something happens (a click, a new value).
//
// Listeners come from two places and are kept apart: those configured with the scene
// (AddSceneListener: what the scene's author wired, the way a page's back button closes its
// page) and those added by code at run time (AddListener). Code re-wires a control by
// RemoveAllListeners and AddListener; that removes only what code added, never the scene's.
// Invoke calls the scene's listeners first, then the code's, each in the order added.
//
// Copying the event (as copying a template does) copies both lists. Listeners that captured
// Ref<...> of objects inside the copied template point at the copy's objects (Object.h).

#include "platform/GuardedCall.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace velmoro {

using ListenerId = std::uint64_t;

template <class... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;

    // A listener added by code; the id removes it again.
    ListenerId AddListener(Listener listener) { return Add(runtime_, std::move(listener)); }
    // A listener that belongs to the scene's wiring; RemoveAllListeners leaves it in place.
    ListenerId AddSceneListener(Listener listener) { return Add(scene_, std::move(listener)); }

    void RemoveListener(ListenerId id)
    {
        std::erase_if(runtime_, [id](const Entry& e) { return e.id == id; });
    }
    // Removes every listener that code added. The scene's listeners stay.
    void RemoveAllListeners() { runtime_.clear(); }

    std::size_t listenerCount() const { return runtime_.size(); }
    std::size_t sceneListenerCount() const { return scene_.size(); }

    // Calls every listener. A listener may change the lists while it runs (a pop-up's button
    // handler re-wires that very button): the call goes to the listeners present when Invoke
    // began. A listener that throws is logged and the others still run.
    void Invoke(Args... args) const
    {
        std::vector<Listener> calls;
        calls.reserve(scene_.size() + runtime_.size());
        for (const Entry& e : scene_)
            calls.push_back(e.listener);
        for (const Entry& e : runtime_)
            calls.push_back(e.listener);
        for (const Listener& call : calls)
            GuardedCall([&] { call(args...); }, "a UI listener");
    }

private:
    struct Entry {
        ListenerId id = 0;
        Listener listener;
    };
    ListenerId Add(std::vector<Entry>& list, Listener listener)
    {
        ListenerId id = ++nextId_;
        if (listener)
            list.push_back({id, std::move(listener)});
        return id;
    }
    std::vector<Entry> scene_;
    std::vector<Entry> runtime_;
    ListenerId nextId_ = 0;
};

} // namespace velmoro
