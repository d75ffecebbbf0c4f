/*
 * Fills in a feed item's title, chooses the side it shows on, and runs the loader until the
 * picture is settled. Start begins the wait for the picture as a coroutine, while the title's text
 * and side are set by separate public calls.
 */
#include "HomeItemController.h"

#include "platform/SceneObject.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"

namespace velmoro {

void HomeItemController::Start()
{
    // An image already assigned is kept; otherwise the first child's is taken, if it has one.
    if (!image.get() && object().childCount() > 0)
        image = object().GetChild(0)->GetComponent<RawImage>();
    StartCoroutine(ShowLoaderUntilPicture());
}

Task<> HomeItemController::ShowLoaderUntilPicture()
{
    if (SceneObject* indicator = loader.get())
        indicator->SetActive(true);
    // The condition holds copies of both references, so its checks do not go through this
    // component.
    Ref<RawImage> picture = image;
    Ref<SceneObject> spinner = loader;
    // Ends with the picture, or when the download hid the loader: no picture comes.
    auto settled = [picture, spinner] {
        RawImage* raw = picture.get();
        SceneObject* shown = spinner.get();
        // A missing image or loader ends the wait too, as nothing would be left to wait for.
        return !raw || raw->texture != nullptr || !shown || !shown->activeSelf();
    };
    co_await WaitUntil(settled);
    if (SceneObject* shown = spinner.get())
        shown->SetActive(false);
}

void HomeItemController::SetTittle(const std::string& tittle)
{
    // Both sides get the text, the hidden one included, so the side can be chosen before or after.
    for (const Ref<SceneObject>& side : {LeftTittle, RightTittle})
        if (SceneObject* object = side.get())
            if (auto* label = object->GetComponentInChildren<TextLabel>(IncludeInactive::Yes))
                label->SetText(tittle);
}

void HomeItemController::checkTittleSide()
{
    const bool odd = object().GetSiblingIndex() % 2 == 1;
    if (SceneObject* left = LeftTittle.get())
        left->SetActive(!odd);
    if (SceneObject* right = RightTittle.get())
        right->SetActive(odd);
    StartCoroutine(CheckContentSizeFitters());
}

// Both sides' fitters stay off until the frame ends, then go on again.
Task<> HomeItemController::CheckContentSizeFitters()
{
    auto setFitters = [this](bool on) {
        for (const Ref<SceneObject>& side : {LeftTittle, RightTittle})
            if (SceneObject* object = side.get())
                if (auto* fitter = object->GetComponent<ContentSizeFitter>())
                    fitter->SetEnabled(on);
    };
    setFitters(false);
    co_await EndOfFrame();
    setFitters(true);
}

} // namespace velmoro
