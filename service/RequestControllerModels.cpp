// The model download of the watch page: one model bundle at a time, its progress on the page's
// widget, the model placed under the 3D holder and handed to the viewer.

#include "RequestController.h"

#include "platform/Engine.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/ModelBundle.h"
#include "platform/SceneObject.h"
#include "service/CatalogueScreens.h"
#include "service/MessagePopUp.h"
#include "service/ModelViewer.h"
#include "service/PopUpTexts.h"

namespace velmoro {

namespace {

// Model bundles are cached by the HTTP client under their address and this version.
constexpr std::uint32_t kBundleVersion = 1;

} // namespace

void RequestController::ModelDownloader(ModelDownloaderController modelDownloaderController)
{
    // A slot whose task ended without emptying it (an error inside it) counts as empty.
    if (modelDownloader.IsRunning())
        return;
    modelDownloader = StartCoroutine(IModelDownloader(std::move(modelDownloaderController)));
}

void RequestController::StopDownloadModel()
{
    // The page's download ends here, and with it any retry of it that is kept.
    ++modelOrder_;
    if (!modelDownloader.IsRunning())
        return;
    // The task's request goes with it, which cancels the transfer.
    StopCoroutine(modelDownloader);
    modelDownloader = {};
}

Task<> RequestController::IModelDownloader(ModelDownloaderController modelDownloaderController)
{
    return IModelDownloaderOf(std::move(modelDownloaderController), ++modelOrder_);
}

void RequestController::ModelUnavailable(const ModelDownloaderController& order, const std::string& why)
{
    Log::Error("model bundle \"", order.watch.android_bundle, "\" cannot be shown: ", why);
    // Nothing comes: the progress goes back to its start, out of sight.
    if (CatalogueScreens* ui = screens.get())
        ui->DownloadProgressSetDefaults(order.DownloadProgress.get());
    if (SceneObject* progress = order.DownloadProgress.get())
        progress->SetActive(false);
    // Asking again would bring the same file: no "Try again", and the page stays usable (buy,
    // back) with try on disabled.
    if (MessagePopUp* warning = popUp.get())
        warning->ShowPopUp(popup_texts::kModelUnavailable, popup_texts::kOk, nullptr, nullptr, true);
}

Task<> RequestController::IModelDownloaderOf(ModelDownloaderController order, std::uint64_t orderNumber)
{
    // However this ends (any return below, a stop, its owner going), the download slot is empty
    // again, unless a later order holds it: a stop has emptied it already, and a new order
    // bumps the number.
    struct EmptySlotAtEnd {
        RequestController& controller;
        std::uint64_t orderNumber;
        ~EmptySlotAtEnd()
        {
            if (controller.modelOrder_ == orderNumber)
                controller.modelDownloader = {};
        }
    } const emptySlot{*this, orderNumber};
    ARWatch = order.watch;
    const std::string url = order.watch.android_bundle;
    Log::Info("url = ", url);
    if (ModelViewer* shown = viewer.get())
        shown->DropModel();
    co_await WaitUntil([this] {
        const ModelViewer* shown = viewer.get();
        return !shown || !shown->HasModel();
    });
    if (url.empty()) {
        // A watch without a model: there is nothing to fetch, and no connection to blame.
        Log::Info("watch ", order.watch.id, " has no model bundle");
        co_return;
    }
    if (CatalogueScreens* ui = screens.get())
        ui->DownloadProgressSetDefaults(order.DownloadProgress.get());

    WebRequestPtr request = engine().services().Get<HttpClient>().GetBundle(url, kBundleVersion, 0);
    request->SendWebRequest();
    while (!request->isDone()) {
        if (CatalogueScreens* shown = screens.get())
            shown->DownloadProgressUpdate(order.DownloadProgress.get(), request->downloadProgress());
        co_await NextFrame();
    }
    if (request->isRefused()) {
        // The address itself was refused (not a web address the app may fetch).
        ModelUnavailable(order, request->error());
        co_return;
    }
    if (CheckIsRequestFaild(*request)) {
        const RequestFailure why = FailureOf(*request);
        if (why == RequestFailure::ShopFault) {
            // The shop answered, and what it answered is no model (no such file, too large):
            // the same address brings the same answer.
            ModelUnavailable(order, request->error());
            co_return;
        }
        // The connection, or a shop that is failing now: "Try again" orders the same download,
        // as long as the page still shows this watch.
        if (CatalogueScreens* ui = screens.get())
            ui->DownloadProgressSetDefaults(order.DownloadProgress.get());
        if (SceneObject* progress = order.DownloadProgress.get())
            progress->SetActive(false);
        ShowRetryPopUp(WeakAction(
                           this,
                           [orderNumber](RequestController& controller, const ModelDownloaderController& again) {
                               if (controller.modelOrder_ != orderNumber || controller.modelDownloader.IsRunning())
                                   return;
                               controller.modelDownloader =
                                   controller.StartCoroutine(controller.IModelDownloaderOf(again, orderNumber));
                           },
                           order),
                       why);
        co_return;
    }

    // A bundle that arrived whole but cannot be used is broken at the shop: asking again brings
    // the same bytes. They are not kept, so a mended file comes the next time the page opens.
    std::unique_ptr<ModelBundle> bundle;
    std::string unusable;
    ModelBundleLoader* bundles = engine().services().TryGet<ModelBundleLoader>();
    BundleBytes bytes = request->bundleData();
    if (!bundles) {
        unusable = "no model loader is installed";
    } else if (!bytes || bytes->empty()) {
        unusable = "the answer held no bundle";
    } else {
        // The file is read off the main thread while the frames go on; only the scene objects
        // are made here. A stop meanwhile drops the opening, and nothing of it is placed.
        std::unique_ptr<ModelBundleOpening> opening = bundles->Open(bytes);
        if (!opening->isDone())
            co_await WaitUntil([&opening] { return opening->isDone(); });
        if (auto opened = opening->Finish(engine()); !opened)
            unusable = opened.error();
        else if (bundle = std::move(opened).value(); bundle->LoadAllAssets().empty())
            unusable = "the bundle holds no assets";
    }
    if (bytes && !unusable.empty())
        engine().services().Get<HttpClient>().ForgetBundle(url);
    if (!unusable.empty()) {
        // Said only while the page shows this watch; the broken file is forgotten all the same.
        if (modelOrder_ == orderNumber)
            ModelUnavailable(order, unusable);
        co_return;
    }

    SceneObject* parent = order.parent.get();
    SceneObject* model = nullptr;
    // Only the watch the page shows gets its model.
    if (parent && modelOrder_ == orderNumber) {
        model = engine().Instantiate(*bundle->LoadAllAssets().front(), parent);
        model->transform().localPosition = Vector3(0.0f);
    }
    bundle->Unload(false);
    bundle.reset();
    request.reset();
    if (!model) {
        // The holder went while the bundle came, or the page shows another watch now.
        co_return;
    }
    if (ModelViewer* shown = viewer.get())
        shown->TakeModel(*model);
    Run(order.action);
    if (SceneObject* progress = order.DownloadProgress.get())
        progress->SetActive(false);
}

} // namespace velmoro
