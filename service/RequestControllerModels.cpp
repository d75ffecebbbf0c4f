// The model download of the watch page: one model bundle at a time, its progress on the page's
// widget, the model placed under the 3D holder and handed to the viewer.

#include "RequestController.h"

#include "platform/Engine.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/ModelBundle.h"
#include "platform/SceneObject.h"
#include "screens/UiController.h"
#include "viewer/ARcontroller.h"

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
    if (!modelDownloader.IsRunning())
        return;
    // The task's request goes with it, which cancels the transfer.
    StopCoroutine(modelDownloader);
    modelDownloader = {};
}

Task<> RequestController::IModelDownloader(ModelDownloaderController order)
{
    ARWatch = order.watch;
    const std::string url = order.watch.android_bundle;
    Log::Info("url = ", url);
    if (ARcontroller* ar = ARcontroller::Instance.get())
        if (SceneObject* old = ar->ARObject.get())
            old->Destroy();
    co_await WaitUntil([] {
        ARcontroller* ar = ARcontroller::Instance.get();
        return !ar || !ar->ARObject;
    });
    if (url.empty()) {
        // A watch without a model: there is nothing to fetch, and no connection to blame.
        Log::Info("watch ", order.watch.id, " has no model bundle");
        modelDownloader = {};
        co_return;
    }
    if (UiController* ui = UiController::Instance.get())
        ui->DownloadProgressSetDefaults(order.DownloadProgress.get());

    WebRequestPtr request = engine().services().Get<HttpClient>().GetBundle(url, kBundleVersion, 0);
    request->SendWebRequest();
    while (!request->isDone()) {
        if (UiController* shown = UiController::Instance.get())
            shown->DownloadProgressUpdate(order.DownloadProgress.get(), request->downloadProgress());
        co_await NextFrame();
    }
    if (request->isRefused()) {
        // The address itself was refused (not a web address the app may fetch): asking again
        // cannot help, so no "Try again"; the try button stays disabled.
        Log::Error("model bundle \"", url, "\" not fetched: ", request->error());
        modelDownloader = {};
        co_return;
    }

    // A bundle that cannot be used fails the download like a failed request: the pop-up with
    // "Try again", nothing placed, the slot emptied. Otherwise the task would wait for good.
    std::unique_ptr<ModelBundle> bundle;
    std::string unusable;
    if (!CheckIsRequestFaild(*request)) {
        ModelBundleLoader* bundles = engine().services().TryGet<ModelBundleLoader>();
        BundleBytes bytes = request->bundleData();
        if (!bundles)
            unusable = "no model loader is installed";
        else if (!bytes)
            unusable = "the answer held no bundle";
        else if (auto opened = bundles->Load(engine(), *bytes); !opened)
            unusable = opened.error();
        else if (bundle = std::move(opened).value(); bundle->LoadAllAssets().empty())
            unusable = "the bundle holds no assets";
        // The broken bytes are not kept: "Try again" downloads the bundle anew.
        if (bytes && !unusable.empty())
            engine().services().Get<HttpClient>().ForgetBundle(url);
    }
    if (CheckIsRequestFaild(*request) || !unusable.empty()) {
        if (!unusable.empty())
            Log::Error("model bundle \"", url, "\" cannot be shown: ", unusable);
        Ref<RequestController> self(this);
        ShowRetryPopUp([self, order] {
            if (RequestController* controller = self.get())
                controller->ModelDownloader(order);
        });
        modelDownloader = {};
        co_return;
    }

    SceneObject* parent = order.parent.get();
    SceneObject* model = nullptr;
    if (parent) {
        model = engine().Instantiate(*bundle->LoadAllAssets().front(), parent);
        model->transform().localPosition = Vector3(0.0f);
    }
    if (ARcontroller* ar = ARcontroller::Instance.get())
        ar->ARObject = model;
    bundle->Unload(false);
    bundle.reset();
    request.reset();
    if (!model) {
        // The holder went while the bundle came: there is nowhere to show it.
        modelDownloader = {};
        co_return;
    }
    ARcontroller::ReselectMaterialrenderQueue(model);
    Run(order.action);
    if (SceneObject* progress = order.DownloadProgress.get())
        progress->SetActive(false);
    modelDownloader = {};
}

} // namespace velmoro
