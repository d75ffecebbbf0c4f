#pragma once

// The watch page's references, and its buy link.

#include "platform/Component.h"
#include "platform/Object.h"

#include <string>
#include <vector>

namespace velmoro {

class AnimationStateMachine;
class Button;
class RawImage;
class SceneObject;
class TextLabel;

class WatchesPageInfo final : public Component {
public:
    static inline Ref<WatchesPageInfo> Instance;

    Ref<SceneObject> WatchPage; // child 0 carries the back button
    Ref<TextLabel> WatchNameText;
    Ref<TextLabel> WatchPriceText;
    Ref<Button> WatchBuyButton;
    Ref<Button> WatchTryButton;
    Ref<TextLabel> WatchDetailsText;
    Ref<SceneObject> WatchInfoPanelItemsContainer; // its first two children are fixed parts
    Ref<SceneObject> WatchesListContentView;
    Ref<SceneObject> WatchInfoItemTemplate; // child 0 label, child 1 value
    Ref<SceneObject> DownloadProgressInWatchPage;
    Ref<RawImage> WatchPicture; // in the preview; shown once the watch's picture is in
    Ref<SceneObject> WatchModelView; // the preview's picture of the model, shown once it is in
    std::vector<Ref<AnimationStateMachine>> QualitySettingsAnimator;
    bool isQualitySettings = false;

    // An empty buy address, or one that is no http(s) address, disables the buy button and adds
    // the red "not available" row. The button opens the address outside the app; a press within
    // kBuyRepeatSeconds of the last one that opened it for the same watch is ignored (a double
    // click opens one browser tab, not two).
    static constexpr double kBuyRepeatSeconds = 1.0;
    void ChangeWatchePageDueBuyUrl(const std::string& url);
    // Orders the watch's picture for the preview, where it shows until a model is placed over
    // it. Every watch gets a fresh picture object: the one before goes, and with it whatever its
    // download, still on its way, would have put there.
    void ShowWatchPicture(const std::string& url);
    void BuyWatch(const std::string& url);

protected:
    void Awake() override { Instance = this; }

private:
    double lastBuyAt_ = -1.0; // app time of the last press that opened an address; -1: none
};

} // namespace velmoro
