#pragma once

// Scene objects and components are Objects: things that live in the scene, owned by the scene
// (an object by its parent, a component by its object), and referred to by the app only through
// weak references, Ref<T>. A Ref reads as none from the moment its target is removed from the
// scene at the end of the frame in which it was destroyed; it never dangles.
//
// Every Object owns an Anchor, a small shared block that points back at it. A Ref holds the
// anchor, not the object: removing the object clears the anchor's pointer, and every Ref that
// shares the anchor sees none from then on.
//
// Copying a template remaps references: while a subtree is being copied, a CloneMap is current,
// and copying a Ref whose anchor belongs to the copied subtree yields a Ref to the copy. That is
// what makes a component's own copy constructor do the right thing for every Ref it holds,
// directly, in containers, or captured in callbacks.

#include <algorithm>
#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmoro {

class Object;

struct Anchor {
    Object* target = nullptr; // we don't own it; null once the target is gone
};
using AnchorPtr = std::shared_ptr<Anchor>;

class Object {
public:
    Object() : anchor_(next_ ? *std::exchange(next_, nullptr) : std::make_shared<Anchor>()) { anchor_->target = this; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { anchor_->target = nullptr; }

    const AnchorPtr& anchor() const { return anchor_; }

protected:
    // Used by template copies: the copy takes over an anchor that was made for it in advance, so
    // that references to it could be remapped before it existed.
    void AdoptAnchor(AnchorPtr anchor)
    {
        anchor_->target = nullptr;
        anchor_ = std::move(anchor);
        anchor_->target = this;
    }

private:
    friend class Engine;

    // While the engine copies a component, the anchor made for the copy in advance: the next
    // Object made takes it instead of making its own.
    class NextAnchor {
    public:
        explicit NextAnchor(const AnchorPtr& anchor) { next_ = &anchor; }
        ~NextAnchor() { next_ = nullptr; }
        NextAnchor(const NextAnchor&) = delete;
        NextAnchor& operator=(const NextAnchor&) = delete;
    };

    AnchorPtr anchor_;
    static inline thread_local const AnchorPtr* next_ = nullptr;
};

// The source-to-copy anchor map of the template copy in progress. Only the engine installs one.
// It is filled while the subtree is walked, then sorted once (Seal) before the components are
// copied and their Refs looked up: a flat array, so a copy costs no allocation per entry.
class CloneMap {
public:
    static const CloneMap* Current() { return current_; }
    const AnchorPtr* Find(const Anchor* source) const
    {
        auto it = std::lower_bound(map_.begin(), map_.end(), source,
                                   [](const Entry& entry, const Anchor* key) { return entry.first < key; });
        return it == map_.end() || it->first != source ? nullptr : &it->second;
    }
    void Reserve(std::size_t entries) { map_.reserve(entries); }
    void Clear() { map_.clear(); }
    void Add(const Anchor* source, AnchorPtr copy) { map_.emplace_back(source, std::move(copy)); }
    void Seal()
    {
        // Copies of one template add the same sources in the same order: the order the last
        // map was sorted into serves again while its sources are the same.
        const std::size_t count = map_.size();
        bool same = sources_.size() == count;
        for (std::size_t i = 0; same && i < count; ++i)
            same = sources_[i] == map_[i].first;
        if (!same) {
            sources_.resize(count);
            order_.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                sources_[i] = map_[i].first;
                order_[i] = i;
            }
            std::sort(order_.begin(), order_.end(),
                      [this](std::size_t a, std::size_t b) { return sources_[a] < sources_[b]; });
        }
        sorted_.reserve(count);
        for (std::size_t at : order_)
            sorted_.push_back(std::move(map_[at]));
        map_.swap(sorted_);
        sorted_.clear();
    }

    class Scope {
    public:
        explicit Scope(const CloneMap& map) : previous_(current_) { current_ = &map; }
        ~Scope() { current_ = previous_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const CloneMap* previous_;
    };

private:
    using Entry = std::pair<const Anchor*, AnchorPtr>;
    std::vector<Entry> map_;
    std::vector<Entry> sorted_; // kept for its memory
    std::vector<const Anchor*> sources_; // the last sealed map's, in the order they were added
    std::vector<std::size_t> order_; // where each of them went in its sorted map
    static inline const CloneMap* current_ = nullptr;
};

// A weak reference to a scene object or a component.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : anchor_(target ? AnchorOf(target) : nullptr) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : anchor_(Remap(other.anchor_))
    {}
    Ref(const Ref& other) : anchor_(Remap(other.anchor_)) {}
    Ref(Ref&& other) noexcept = default;
    Ref& operator=(const Ref& other)
    {
        anchor_ = Remap(other.anchor_);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept = default;
    Ref& operator=(T* target)
    {
        anchor_ = target ? AnchorOf(target) : nullptr;
        return *this;
    }

    // The target, or null when there is none or it has been removed.
    T* get() const
    {
        if (!anchor_ || !anchor_->target)
            return nullptr;
        if constexpr (std::is_base_of_v<Object, T>)
            return static_cast<T*>(anchor_->target);
        else
            return dynamic_cast<T*>(anchor_->target);
    }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const
    {
        T* target = get();
        assert(target && "dereferencing a reference that reads as none");
        return target;
    }
    T& operator*() const { return *operator->(); }

    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

private:
    template <class U>
    friend class Ref;

    static AnchorPtr AnchorOf(T* target)
    {
        if constexpr (std::is_base_of_v<Object, T>)
            return static_cast<const Object*>(target)->anchor();
        else
            return dynamic_cast<const Object&>(*target).anchor();
    }
    static AnchorPtr Remap(const AnchorPtr& anchor)
    {
        if (const CloneMap* map = CloneMap::Current(); map && anchor)
            if (const AnchorPtr* copy = map->Find(anchor.get()))
                return *copy;
        return anchor;
    }

    AnchorPtr anchor_;
};

} // namespace velmoro
