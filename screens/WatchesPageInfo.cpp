/*
 * Fits the watch page to the watch being shown. ChangeWatchePageDueBuyUrl sets the buy button from
 * the address and hands its presses to BuyWatch, which asks the system to open the page.
 * ShowWatchPicture swaps in a new, hidden picture object and orders its download, which reveals it
 * once a texture is there. The two parts share no state here.
 */
#include "WatchesPageInfo.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/SystemOpener.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "service/RequestController.h"
#include "service/ServiceAddress.h"

namespace velmoro {

void WatchesPageInfo::ChangeWatchePageDueBuyUrl(const std::string& url)
{
    Button* buy = VELMORO_NEED(WatchBuyButton);
    const bool usable = IsWebAddress(url);
    lastBuyAt_ = -1.0; // another watch: its first press counts
    if (!usable) {
        if (!url.empty())
            Log::Info("buy address ignored: not a web address");
        if (buy)
            buy->SetInteractable(false);
        SceneObject* rowTemplate = VELMORO_NEED(WatchInfoItemTemplate);
        SceneObject* container = VELMORO_NEED(WatchInfoPanelItemsContainer);
        if (rowTemplate && container) {
            SceneObject* row = engine().Instantiate(*rowTemplate, container);
            row->SetActive(true);
            // The texts are set by position, so a template with fewer than two children is left as
            // it is.
            if (row->childCount() >= 2) {
                if (auto* label = row->GetChild(0)->GetComponent<TextLabel>())
                    label->SetText("");
                if (auto* value = row->GetChild(1)->GetComponent<TextLabel>()) {
                    value->SetText("not available");
                    value->color = theme::kError;
                }
            }
        }
    } else if (buy) {
        buy->SetInteractable(true);
    }
    if (buy) {
        buy->onClick.AddListener(WeakAction(this, &WatchesPageInfo::BuyWatch, url));
    }
}

void WatchesPageInfo::BuyWatch(const std::string& url)
{
    // Checked again because the listener is added for unusable addresses too.
    if (!IsWebAddress(url))
        return;
    double now = engine().time();
    // After a press at 10.0, one at 10.4 is ignored and one at 11.0 counts. Ignored presses don't
    // move lastBuyAt_, so they don't lengthen the pause.
    if (lastBuyAt_ >= 0.0 && now - lastBuyAt_ < kBuyRepeatSeconds)
        return;
    lastBuyAt_ = now;
    if (SystemOpener* opener = engine().services().TryGet<SystemOpener>())
        (void)opener->OpenURL(url); // a refusal is in the log; the page stays as it is
}

void WatchesPageInfo::ShowWatchPicture(const std::string& url)
{
    RawImage* before = WatchPicture.get();
    SceneObject* preview = before ? before->object().parent() : nullptr;
    if (!preview)
        return;
    SceneObject* fresh = engine().Instantiate(before->object(), preview);
    // Keeps the copy at the old picture's place among its siblings.
    fresh->SetSiblingIndex(before->object().GetSiblingIndex());
    fresh->SetActive(false);
    before->object().Destroy();
    RawImage* picture = fresh->GetComponent<RawImage>();
    // The copy starts with the previous watch's texture; cleared, a texture found in the callback
    // is the new one.
    picture->texture = nullptr;
    // Set before the early return below, so the reference doesn't stay on the destroyed picture.
    WatchPicture = picture;
    RequestController* requests = RequestController::instance.get();
    if (url.empty() || !requests)
        return;
    // A picture that cannot be had leaves the stage in view.
    Ref<RawImage> shown(picture);
    requests->ImageDownloader(ImageDownloaderProperties(
        url, fresh, true, {},
        [shown] {
            if (RawImage* image = shown.get(); image && image->texture)
                image->object().SetActive(true);
        },
        nullptr));
}

} // namespace velmoro
