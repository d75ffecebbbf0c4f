#pragma once

// Turns free swipes over the help screen's horizontal scroll view into page steps: while the
// finger is down it follows the finger and works out the page the swipe aims at; once lifted it
// eases to that page and moves the highlight dot under the page's dot.

#include "platform/Component.h"
#include "platform/Object.h"

#include <functional>
#include <vector>

namespace velmoro {

class ScrollView;
class SceneObject;

class ScrollPageturner final : public Component {
public:
    float SrollValue = 0.0f;
    int ItemsCount = 3;
    Ref<SceneObject> Dotes; // one child per page
    Ref<SceneObject> dote; // the highlight dot
    Ref<SceneObject> HelpTexts; // children 0, 1, 2 for pages 0, 1, 2

    // Raised with the page on every frame while the pointer is down.
    struct PageTurnedEvent {
        using Listener = std::function<void(int)>;
        std::vector<std::pair<Ref<ScrollPageturner>, Listener>> listeners;
        void Subscribe(ScrollPageturner& owner, Listener listener);
        void Invoke(int page);
    };
    static inline PageTurnedEvent onPageTurned;

    void PageTuned(int page);
    int page() const { return page_; }

protected:
    void Start() override;
    void OnEnable() override;
    void Update() override;

private:
    // Puts the highlight dot under the current page's dot.
    void MoveDot();

    Ref<ScrollView> scrollRect_;
    float deltaSize_ = 0.5f;
    bool pressed_ = false;
    float lastScrollValue_ = 0.0f;
    int page_ = 0;
    bool subscribed_ = false;
};

} // namespace velmoro
