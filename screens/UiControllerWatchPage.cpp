// The watch page: name, price, description, the info rows, the buy button, and the way into the
// viewer.

#include "UiController.h"

#include "platform/Engine.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/render/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"
#include "screens/WatchesPageInfo.h"
#include "service/RequestController.h"
#include "viewer/ARcontroller.h"
#include "viewer/ObjectRotationController.h"

namespace velmoro {

namespace {

// Run once the downloaded model is under the 3D holder and recorded as ARcontroller.ARObject:
// the page stops its loading animation, the model spins in the preview, and try becomes usable.
void ModelReady(const Ref<WatchesPageInfo>& infoRef, const Ref<ARcontroller>& arRef)
{
    WatchesPageInfo* info = infoRef.get();
    ARcontroller* ar = arRef.get();
    // The download may end after the page or the viewer is gone; the references are then empty and
    // nothing is touched.
    if (!info || !ar)
        return;
    if (SceneObject* page = info->WatchPage.get())
        if (auto* machine = page->GetComponent<AnimationStateMachine>())
            machine->SetEnabled(false);
    SceneObject* holder = ar->ARObjectParentIn3D.get();
    if (holder) {
        if (auto* rotation = holder->GetComponent<ObjectRotationController>()) {
            // Enabling starts the spin from a neutral pose about the new model's centre; one
            // still spinning from the last model starts over the same way.
            if (rotation->enabled())
                rotation->StartRotate();
            else
                rotation->SetEnabled(true);
        }
    }
    if (SceneObject* model = ar->ARObject.get())
        model->transform().localPosition = Vector3(0.0f);
    // The holder stays while models come and go under it, so a scale left from the previous model
    // would carry over to this one.
    if (holder)
        holder->transform().localScale = Vector3(1.0f);
    ar->TransparenObjectController(false);
    // ShowWatchPage disabled this button when the download began; it opens up here because only
    // now is there a model to try.
    if (Button* tryButton = info->WatchTryButton.get())
        tryButton->SetInteractable(true);
    // The preview shows the model from now on; its camera draws while there is one to show.
    if (SceneObject* view = info->WatchModelView.get())
        view->SetActive(true);
    if (Camera* camera = ar->camera.get())
        camera->SetEnabled(true);
}

} // namespace

// Works in a fixed order: clear what the previous watch left, start the new model's download, fill
// in the texts, attach the handlers, then show the page. The model arrives later through
// ModelReady, so the page is readable before it is in. Without an ARcontroller the page still
// opens, but no model download starts.
void UiController::ShowWatchPage(const Watch& watch, Action action)
{
    WatchesPageInfo* info = WatchesPageInfo::Instance.get();
    if (!info)
        return;
    ARcontroller* ar = ARcontroller::Instance.get();
    if (ar)
        if (SceneObject* model = ar->ARObject.get())
            model->Destroy();
    // The picture shows again until the new model is in.
    if (SceneObject* view = info->WatchModelView.get())
        view->SetActive(false);
    if (ar)
        if (Camera* camera = ar->camera.get())
            camera->SetEnabled(false);
    SceneObject* page = VELMORO_NEED(info->WatchPage);
    if (page)
        if (auto* machine = page->GetComponent<AnimationStateMachine>())
            machine->SetEnabled(true);
    Button* tryButton = VELMORO_NEED(info->WatchTryButton);
    if (tryButton) {
        // The page's buttons are reused for each watch, so without this a tap would also run the
        // handler bound to an earlier one.
        tryButton->onClick.RemoveAllListeners();
        tryButton->SetInteractable(false);
    }
    if (Button* buy = VELMORO_NEED(info->WatchBuyButton))
        buy->onClick.RemoveAllListeners();
    RequestController* requests = RequestController::instance.get();
    // This watch is the one shown now: a watch asked for earlier and still on its way is
    // dropped, and the model of the watch shown before stops downloading.
    if (requests) {
        requests->ForgetWatchAsks();
        requests->StopDownloadModel();
    }
    // Must follow StopDownloadModel, which would otherwise stop the download started here. The
    // callback keeps references instead of raw pointers, so ModelReady can tell when the page or
    // viewer no longer exists.
    if (requests && ar) {
        Ref<WatchesPageInfo> infoRef(info);
        Ref<ARcontroller> arRef(ar);
        requests->ModelDownloader(ModelDownloaderController(
            watch, ar->ARObjectParentIn3D, [infoRef, arRef] { ModelReady(infoRef, arRef); },
            DownloadProgressInWatchPage));
    }
    // The back control is found by position, as the page's first child, so reordering the page's
    // children would break this lookup.
    Button* back = page && page->childCount() > 0 ? page->GetChild(0)->GetComponent<Button>() : nullptr;
    if (back)
        back->onClick.RemoveAllListeners();
    // Rows are only ever appended by AddInfoRow, so the previous watch's rows have to go before
    // MakeWatcheInfoList runs. The start index of 2 leaves the container's first two children out
    // of the cleaning.
    if (SceneObject* container = VELMORO_NEED(info->WatchInfoPanelItemsContainer))
        CleanPage(container->transform(), 2);
    if (TextLabel* name = VELMORO_NEED(info->WatchNameText))
        name->SetText(watch.name);
    if (TextLabel* price = VELMORO_NEED(info->WatchPriceText))
        price->SetText(watch.price);
    info->ChangeWatchePageDueBuyUrl(watch.buy_url);
    info->ShowWatchPicture(watch.image);
    // Binds this watch to the button and hands TryWatch the action for the viewer's own back
    // control. The final true selects AR mode rather than the 3D one.
    if (tryButton)
        tryButton->onClick.AddListener(WeakAction(this, &UiController::TryWatch, watch,
                                                  Action(WeakAction(ar, &ARcontroller::OpenARModeFromWatchePage)),
                                                  true));
    if (TextLabel* details = VELMORO_NEED(info->WatchDetailsText))
        details->SetText(watch.description);
    // Every watch opens with its name and price in view.
    ScrollToTop(info->WatchNameText ? &info->WatchNameText->object() : nullptr);
    if (back) {
        // The caller's action decides what to show after leaving. If it is empty, only the model
        // clean-up below is attached.
        if (action)
            back->onClick.AddListener(action);
        Ref<ARcontroller> arRef(ar);
        // The holder is looked up when the tap comes, not now, so a model that finished
        // downloading in between is found under it too.
        back->onClick.AddListener([arRef] {
            ARcontroller* controller = arRef.get();
            SceneObject* holder = controller ? controller->ARObjectParentIn3D.get() : nullptr;
            if (!holder)
                return;
            for (std::size_t i = 0; i < holder->childCount(); ++i)
                holder->GetChild(i)->Destroy();
        });
    }
    MakeWatcheInfoList(watch);
    if (page)
        page->SetActive(true);
    // The bottom menu stays hidden while the watch page is up; TryWatch and
    // CloseWatchPageWithoutAWatch turn it on again.
    if (ar)
        if (SceneObject* menu = ar->BottomMenu.get())
            menu->SetActive(false);
}

// Mirrors the clearing half of ShowWatchPage but does not call ForgetWatchAsks, since that would
// drop the very watch being waited for. When the watch comes, ShowWatchPage replaces the back
// handler set here and fills the page.
void UiController::ShowWatchPageWhileItComes()
{
    WatchesPageInfo* info = WatchesPageInfo::Instance.get();
    if (!info)
        return;
    ARcontroller* ar = ARcontroller::Instance.get();
    // Whatever watch the page showed goes: its model, its download, its texts and rows.
    if (RequestController* requests = RequestController::instance.get())
        requests->StopDownloadModel();
    if (ar) {
        if (SceneObject* model = ar->ARObject.get())
            model->Destroy();
        if (Camera* camera = ar->camera.get())
            camera->SetEnabled(false);
    }
    if (SceneObject* view = info->WatchModelView.get())
        view->SetActive(false);
    // The download it reported on was stopped above, so its progress would otherwise stand still
    // on the page.
    if (SceneObject* progress = DownloadProgressInWatchPage.get())
        progress->SetActive(false);
    SceneObject* page = VELMORO_NEED(info->WatchPage);
    if (page)
        if (auto* machine = page->GetComponent<AnimationStateMachine>())
            machine->SetEnabled(true);
    // Neither button has a watch to act on yet, so the old handlers go and both are disabled.
    for (const Ref<Button>& control : {info->WatchTryButton, info->WatchBuyButton})
        if (Button* button = control.get()) {
            button->onClick.RemoveAllListeners();
            button->SetInteractable(false);
        }
    if (Button* back = page && page->childCount() > 0 ? page->GetChild(0)->GetComponent<Button>() : nullptr) {
        back->onClick.RemoveAllListeners();
        back->onClick.AddListener([] {
            if (RequestController* requests = RequestController::instance.get())
                requests->ForgetWatchAsks();
        });
    }
    if (SceneObject* container = VELMORO_NEED(info->WatchInfoPanelItemsContainer))
        CleanPage(container->transform(), 2);
    for (const Ref<TextLabel>& text : {info->WatchNameText, info->WatchPriceText, info->WatchDetailsText})
        if (TextLabel* label = text.get())
            label->SetText("");
    info->ShowWatchPicture("");
    ScrollToTop(info->WatchNameText ? &info->WatchNameText->object() : nullptr);
    if (page)
        page->SetActive(true);
    if (ar)
        if (SceneObject* menu = ar->BottomMenu.get())
            menu->SetActive(false);
}

// Counterpart of TryWatch, which records in disabledGameobjects what it hid. Pages that no longer
// exist are skipped.
void UiController::ShowPagesHiddenForViewer()
{
    for (const Ref<SceneObject>& hidden : disabledGameobjects)
        if (SceneObject* page = hidden.get())
            page->SetActive(true);
    // Without this, the next return from the viewer would show these pages again even if they had
    // not been hidden for it.
    disabledGameobjects.clear();
}

// Only turns the page on again: TryWatch hid it without clearing it, so its texts and handlers are
// still in place.
void UiController::ShowWatchPageAfterViewer()
{
    if (WatchesPageInfo* info = WatchesPageInfo::Instance.get())
        if (SceneObject* page = info->WatchPage.get())
            page->SetActive(true);
}

// Undoes what ShowWatchPageWhileItComes showed: the loading animation stops, the page goes and the
// menu returns. The pages beneath are not touched. The menu comes back even if the watch page
// cannot be found.
void UiController::CloseWatchPageWithoutAWatch()
{
    WatchesPageInfo* info = WatchesPageInfo::Instance.get();
    if (SceneObject* page = info ? info->WatchPage.get() : nullptr) {
        if (auto* machine = page->GetComponent<AnimationStateMachine>())
            machine->SetEnabled(false);
        page->SetActive(false);
    }
    if (ARcontroller* ar = ARcontroller::Instance.get())
        if (SceneObject* menu = ar->BottomMenu.get())
            menu->SetActive(true);
}

// Copies the row template into the container and fills it by position: the first child takes the
// label, the second the value. A template with fewer than two children still yields a visible row,
// but its texts are left as copied.
void UiController::AddInfoRow(const std::string& objectName, const std::string& label, const std::string& value)
{
    WatchesPageInfo* info = WatchesPageInfo::Instance.get();
    SceneObject* rowTemplate = info ? VELMORO_NEED(info->WatchInfoItemTemplate) : nullptr;
    SceneObject* container = info ? VELMORO_NEED(info->WatchInfoPanelItemsContainer) : nullptr;
    if (!rowTemplate || !container)
        return;
    SceneObject* row = engine().Instantiate(*rowTemplate, container);
    row->SetActive(true);
    if (!objectName.empty())
        row->SetName(objectName);
    if (row->childCount() < 2)
        return;
    if (auto* text = row->GetChild(0)->GetComponent<TextLabel>())
        text->SetText(label);
    if (auto* text = row->GetChild(1)->GetComponent<TextLabel>())
        text->SetText(value);
}

// Appends only, so the container must be cleaned first. The two fixed rows are added even when
// their values are empty, while an option needs both parts: "Case" with "40 mm" becomes a row
// named "Case", and "Case" with no value is skipped.
void UiController::MakeWatcheInfoList(const Watch& watch)
{
    AddInfoRow("", "Brand type", watch.brand_name);
    AddInfoRow("", "Category", watch.categories);
    for (const Option& option : watch.options) {
        if (option.name.empty() || option.value.empty())
            continue;
        AddInfoRow(option.name, option.name, option.value);
    }
}

// Swaps the watch page for the viewer: the old back handlers go, the app's pages are hidden, the
// viewer is shown, and then the mode is chosen by isAR. ShowPagesHiddenForViewer and
// ShowWatchPageAfterViewer bring pages back afterwards.
void UiController::TryWatch(const Watch&, Action BackButtonaction, bool isAR)
{
    ARcontroller* ar = ARcontroller::Instance.get();
    WatchesPageInfo* info = WatchesPageInfo::Instance.get();
    if (!ar)
        return;
    SceneObject* viewer = ar->AR3DPage.get();
    // The viewer's back control is its second child, hence the check for more than one.
    Button* viewerBack = viewer && viewer->childCount() > 1 ? viewer->GetChild(1)->GetComponent<Button>() : nullptr;
    if (viewerBack)
        viewerBack->onClick.RemoveAllListeners();
    if (SceneObject* background = ar->UIBackground.get())
        background->SetActive(false);
    // Home is recorded only if it was on. When the watch was opened from the catalogue, home is
    // already off and stays unrecorded, so returning from the viewer does not bring it up. A
    // repeated call cannot record it twice for the same reason.
    if (SceneObject* home = VELMORO_NEED(HomeObject); home && home->activeSelf()) {
        home->SetActive(false);
        disabledGameobjects.emplace_back(home);
    }
    if (info)
        if (SceneObject* page = VELMORO_NEED(info->WatchPage))
            page->SetActive(false);
    if (SceneObject* profile = VELMORO_NEED(ProfilePgae))
        profile->SetActive(false);
    if (SceneObject* catalogue = VELMORO_NEED(CategoriesPage))
        catalogue->SetActive(false);
    if (SceneObject* menu = ar->BottomMenu.get())
        menu->SetActive(true);
    if (viewer)
        viewer->SetActive(true);
    if (isAR)
        ar->TryWatcheInAR();
    else
        ar->BackTo3DMode();
    // Safe to move because this is the action's last use. The earlier handlers were removed above,
    // so a back tap runs just this one.
    if (BackButtonaction && viewerBack)
        viewerBack->onClick.AddListener(std::move(BackButtonaction));
    // The AR camera draws to the screen now, under the viewer's controls.
    if (Camera* camera = ar->camera.get())
        camera->targetTexture = nullptr;
}

} // namespace velmoro
