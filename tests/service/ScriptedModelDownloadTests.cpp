// The watch page's model download against a scripted server: its progress, back and a second
// page while it runs, files that cannot be shown, and a shop that cuts it off or refuses it.

#include "tests/service/ScriptedService.h"
#include "tests/support/HeldModelLoader.h"

#include "service/MessagePopUp.h"
#include "service/ModelViewer.h"
#include "service/PopUpTexts.h"

using namespace velmoro;
using namespace velmoro::test;
using namespace std::chrono_literals;

namespace {

// Model downloads of the watch page.

// A small model: its root `name` sits at (5, 5, 5) in the file, with the AR shadow plane and a
// case as its children.
std::vector<std::uint8_t> SmallModel(const std::string& name)
{
    test::GlbBuilder glb;
    std::vector<float> triangle = {0, 0, 0, 0.02f, 0, 0, 0, 0, 0.02f};
    int positions = glb.Accessor(glb.View(triangle), 5126, 3, "VEC3");
    glb.gltf["materials"] = {{{"name", "Metal"}}, {{"name", "Shadow"}, {"alphaMode", "BLEND"}}};
    glb.gltf["meshes"] = {
        {{"name", "ShadowPlane"}, {"primitives", {{{"attributes", {{"POSITION", positions}}}, {"material", 1}}}}},
        {{"name", "Case"}, {"primitives", {{{"attributes", {{"POSITION", positions}}}, {"material", 0}}}}}};
    glb.gltf["nodes"] = {{{"name", name}, {"translation", {5, 5, 5}}, {"children", {1, 2}}},
                         {{"name", "TransparentObject"}, {"mesh", 0}},
                         {{"name", "Case"}, {"mesh", 1}}};
    glb.gltf["scenes"][0]["nodes"] = {0};
    return glb.Build();
}

struct ModelDownloadTest : ScriptedTest {
    void SetUp() override
    {
        service.models["/m/1.glb"] = SmallModel("One");
        service.models["/m/2.glb"] = SmallModel("Two");
        service.models["/m/broken.glb"] = {'g', 'l', 'T', 'F', 2, 0, 0, 0};
        service.models["/m/no-model.glb"] = [] {
            test::GlbBuilder glb;
            return glb.Build();
        }();
        service.models["/m/empty.glb"] = {};
        const std::string text = "this file is no model";
        service.models["/m/text.glb"] = std::vector<std::uint8_t>(text.begin(), text.end());
        app.Load(service.server.Url(""));
        ASSERT_TRUE(app.StepUntil([&] { return ui().HomeItemContent->childCount() == 2; }));
    }
    Watch WatchWith(int id, const std::string& model)
    {
        Watch watch;
        watch.id = id;
        watch.name = "Watch " + std::to_string(id);
        watch.android_bundle = model.empty() ? "" : service.server.Url(model);
        watch.buy_url = "https://shop.example/w/" + std::to_string(id);
        return watch;
    }
    WatchesPageInfo& page() { return *WatchesPageInfo::Instance.get(); }
    ARcontroller& ar() { return *ARcontroller::Instance.get(); }
    RequestController& requests() { return *RequestController::instance.get(); }
    SceneObject& progress() { return *ui().DownloadProgressInWatchPage; }
    std::string Percent() { return progress().GetChild(2)->GetComponent<TextLabel>()->text(); }
    bool TryUsable() { return page().WatchTryButton->interactable(); }
    SceneObject* Model() { return ar().ARObject.get(); }
    bool Placed() { return Model() && TryUsable(); }
    std::size_t ModelsAsked() { return service.Count("/m/"); }
};

TEST_F(ModelDownloadTest, ProgressRunsFromZeroWithTheRequestThenTheModelIsPlaced)
{
    service.halfHeld.insert("/m/1.glb");
    service.Hold("/m/1.glb#rest");
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    EXPECT_FALSE(TryUsable());
    EXPECT_FALSE(page().WatchModelView->activeSelf()) << "the picture shows while the model loads";
    app.Steps(1);
    EXPECT_TRUE(progress().activeSelf());
    EXPECT_EQ(Percent(), "0%");
    // Half of the bytes arrive: the widget follows the request.
    ASSERT_TRUE(app.StepUntil([&] { return Percent() == "50%"; }));
    EXPECT_FALSE(TryUsable());
    EXPECT_EQ(Model(), nullptr);

    service.Release("/m/1.glb#rest");
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(Model()->name(), "One");
    EXPECT_EQ(Model()->parent(), ar().ARObjectParentIn3D.get());
    EXPECT_EQ(Model()->transform().localPosition, Vector3(0.0f)) << "whatever the file says";
    EXPECT_FALSE(progress().activeSelf()) << "hidden once the model is placed";
    EXPECT_TRUE(page().WatchModelView->activeSelf());
    EXPECT_TRUE(ar().camera->enabled()) << "the preview's camera draws the model";
    EXPECT_FALSE(page().WatchPage->GetComponent<AnimationStateMachine>()->enabled());
    auto* rotation = ar().ARObjectParentIn3D->GetComponent<ObjectRotationController>();
    EXPECT_TRUE(rotation->enabled() && rotation->canRotate);
    EXPECT_FALSE(requests().modelDownloader.IsRunning());
    app.Steps(1); // the shadow catcher is prepared at the end of the frame
    SceneObject* shadow = Model()->GetChild(0);
    EXPECT_FALSE(shadow->activeSelf());
    EXPECT_EQ(shadow->GetComponent<Renderer>()->material()->renderQueue(), 3000);
    EXPECT_EQ(Model()->GetChild(1)->GetComponent<Renderer>()->material()->renderQueue(), 3001);
    EXPECT_EQ(Model()->GetChild(1)->layer(), 10);
    EXPECT_EQ(service.Count("/m/1.glb"), 1u);
}

TEST_F(ModelDownloadTest, BackDuringTheDownloadStopsItAndTheNextPageStartsAFreshOne)
{
    service.Hold("/m/1.glb");
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/m/1.glb") == 1; }));
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    EXPECT_FALSE(requests().modelDownloader.IsRunning());
    EXPECT_FALSE(page().WatchPage->activeSelf());
    // The network thread has dropped the transfer before the bytes are let go: released at
    // once, on a loaded machine they could come in whole before it saw the cancel, and be kept.
    ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
    service.Release("/m/1.glb");
    app.Steps(30);
    EXPECT_EQ(Model(), nullptr) << "a stopped download places nothing";
    EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), 0u);

    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(service.Count("/m/1.glb"), 2u) << "the abandoned request was cancelled, not cached";

    // Back with the model in place removes it; the next watch's model is taken from the cache.
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    app.Steps(1);
    EXPECT_EQ(Model(), nullptr);
    EXPECT_FALSE(ar().camera->enabled()) << "with nothing to show, the camera rests";
    EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), 0u);
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    EXPECT_FALSE(TryUsable());
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(service.Count("/m/1.glb"), 2u);
}

// Another watch page opened while a model downloads (from a link, a list): the first download
// stops, the second watch's model is the one placed, and the viewer and the share name the
// second watch, whichever bytes come first.
TEST_F(ModelDownloadTest, ASecondWatchPageWhileAModelDownloadsShowsOnlyItsOwnModel)
{
    service.halfHeld.insert("/m/1.glb");
    {
        std::lock_guard lock(service.mutex);
        service.models["/m/4.glb"] = SmallModel("Two"); // a second watch's model not in the cache yet
    }
    for (const bool firstBytesFirst : {false, true}) {
        SCOPED_TRACE(firstBytesFirst ? "the first model's bytes come before the second's"
                                     : "the first model's bytes come once the second model is in");
        const std::string second = firstBytesFirst ? "/m/4.glb" : "/m/2.glb";
        service.Hold("/m/1.glb#rest");
        service.Hold(second);
        ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
        ASSERT_TRUE(app.StepUntil([&] { return Percent() == "50%"; }));
        ui().ShowWatchPage(WatchWith(2, second), nullptr);
        EXPECT_EQ(requests().ARWatch->id, 2) << "the viewer and the share name the watch shown";
        ASSERT_TRUE(app.StepUntil([&] { return service.Count(second) == 1; }));
        // The first download is cancelled: only the second's request is left on its way.
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 1; }));
        if (firstBytesFirst) {
            service.Release("/m/1.glb#rest");
            app.Steps(20);
            EXPECT_EQ(Model(), nullptr);
            EXPECT_FALSE(TryUsable());
            service.Release(second);
            ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
        } else {
            service.Release(second);
            ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
            service.Release("/m/1.glb#rest");
            app.Steps(20);
        }
        EXPECT_EQ(Model()->name(), "Two");
        EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), 1u);
        EXPECT_EQ(requests().ARWatch->id, 2);
        EXPECT_EQ(page().WatchNameText->text(), "Watch 2");
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        app.Steps(2);
    }
}

// The file is read off the main thread: a model whose reading ends after the shopper has left
// the page, or opened another watch, is never placed, and a broken one says nothing there.
TEST_F(ModelDownloadTest, AModelReadAfterThePageLeftOrMovedOnIsNeverPlaced)
{
    struct Case {
        const char* what;
        const char* model;
        bool anotherWatch; // else back
    };
    const Case cases[] = {{"back while the file is read", "/m/1.glb", false},
                          {"another watch while the file is read", "/m/1.glb", true},
                          {"back while a broken file is read", "/m/text.glb", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HeldModelLoader held(app.models);
        app.engine.services().Set<ModelBundleLoader>(&held);
        ui().ShowWatchPage(WatchWith(1, c.model), nullptr);
        ASSERT_TRUE(app.StepUntil([&] { return held.opened == 1; }));
        app.Steps(5);
        EXPECT_EQ(Model(), nullptr) << "still being read";
        EXPECT_TRUE(requests().modelDownloader.IsRunning());
        if (c.anotherWatch) {
            ui().ShowWatchPage(WatchWith(2, "/m/2.glb"), nullptr);
            ASSERT_TRUE(app.StepUntil([&] { return held.opened == 2; }));
        } else {
            ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        }
        held.Release();
        if (c.anotherWatch) {
            ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
            EXPECT_EQ(Model()->name(), "Two");
        }
        app.Steps(20);
        EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), c.anotherWatch ? 1u : 0u);
        if (!c.anotherWatch) {
            EXPECT_EQ(Model(), nullptr);
        }
        EXPECT_FALSE(PopUpShown());
        EXPECT_FALSE(requests().modelDownloader.IsRunning());
        if (page().WatchPage->activeSelf()) {
            ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        }
        app.Steps(2);
        app.engine.services().Set<ModelBundleLoader>(&app.models);
    }
}

// The model of a watch whose download failed is not placed on a page that shows another watch
// since, even when its "Try again" is tapped there.
TEST_F(ModelDownloadTest, TryAgainForTheModelOfAWatchNoLongerShownFetchesNothing)
{
    service.failing.insert("/m/1.glb");
    service.failuresLeft = 1;
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
    EXPECT_EQ(PopUpText(), kUnreachable);
    app.Steps(2);
    ASSERT_TRUE(app.Tap(kPopUpClose));
    ui().ShowWatchPage(WatchWith(2, "/m/2.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    // The kept retry of the first watch's model comes up with the next pop-up.
    requests().ShowRetryPopUp(nullptr);
    app.Steps(2);
    ASSERT_TRUE(app.Tap(kPopUpButton));
    app.Steps(20);
    EXPECT_EQ(service.Count("/m/1.glb"), 1u);
    EXPECT_EQ(Model()->name(), "Two");
    EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), 1u);
    EXPECT_TRUE(TryUsable());
    EXPECT_EQ(requests().ARWatch->id, 2);
}

// A model file that is not there, empty, no model bundle or one without a scene: asking again
// brings the same file, so the page says the model cannot be shown, offers no "Try again" and
// stays usable without it.
TEST_F(ModelDownloadTest, AModelFileThatCannotBeShownSaysSoAndThePageStaysUsable)
{
    const char* models[] = {"/m/missing.glb", "/m/empty.glb", "/m/text.glb", "/m/broken.glb", "/m/no-model.glb"};
    int id = 10;
    for (const char* model : models) {
        SCOPED_TRACE(model);
        ui().ShowWatchPage(WatchWith(++id, model), nullptr);
        ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
        EXPECT_EQ(PopUpText(), "Sorry, the 3D model of this watch cannot be shown.");
        EXPECT_EQ(PopUpCaption(), "Ok");
        EXPECT_TRUE(PopUpClosable());
        EXPECT_FALSE(PopUpPicture()) << "the connection is not to blame";
        EXPECT_EQ(requests().pendingRetryCount(), 0u);
        EXPECT_FALSE(requests().modelDownloader.IsRunning()) << "the slot is free again";
        EXPECT_FALSE(progress().activeSelf());
        EXPECT_EQ(Percent(), "0%");
        EXPECT_FALSE(TryUsable());
        EXPECT_EQ(Model(), nullptr);
        app.Steps(30);
        EXPECT_EQ(service.Count(model), 1u) << "asked for once: no loop";
        ASSERT_TRUE(app.Tap(kPopUpClose));
        app.Steps(10);
        EXPECT_FALSE(PopUpShown());
        // The page is still there and usable: buy opens the shop, back leaves.
        EXPECT_TRUE(page().WatchPage->activeSelf());
        app.opener.opened.clear();
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/Buttons/WatchBuyButton"));
        EXPECT_EQ(app.opener.opened, std::vector<std::string>{"https://shop.example/w/" + std::to_string(id)});
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        EXPECT_FALSE(page().WatchPage->activeSelf());
    }
}

// A connection cut halfway or a shop failing now: "Try again" fetches the model, and the
// progress has gone back to its start meanwhile.
TEST_F(ModelDownloadTest, AModelCutOffOrRefusedByAFailingShopOffersTryAgain)
{
    struct Case {
        const char* what;
        std::string model;
        bool cut;
    };
    const Case cases[] = {{"the connection is cut halfway", "/m/1.glb", true},
                          {"the shop answers 500", "/m/2.glb", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(service.mutex);
            if (c.cut) {
                service.halfHeld.insert(c.model);
                service.halfCut.insert(c.model);
            } else {
                service.failing = {c.model};
            }
        }
        service.failuresLeft = 1;
        service.Hold(c.model + "#rest");
        ui().ShowWatchPage(WatchWith(1, c.model), nullptr);
        if (c.cut) {
            ASSERT_TRUE(app.StepUntil([&] { return Percent() == "50%"; }));
        }
        service.Release(c.model + "#rest");
        ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
        EXPECT_EQ(PopUpText(), kUnreachable);
        EXPECT_EQ(PopUpCaption(), "Try again");
        EXPECT_TRUE(PopUpClosable());
        EXPECT_FALSE(progress().activeSelf());
        EXPECT_EQ(Percent(), "0%");
        EXPECT_FALSE(TryUsable());
        {
            std::lock_guard lock(service.mutex);
            service.halfHeld.clear();
            service.halfCut.clear();
        }
        ASSERT_TRUE(app.Tap(kPopUpButton));
        ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
        EXPECT_EQ(service.Count(c.model), 2u);
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        app.Steps(2);
    }
}

// A bundle that arrives whole but cannot be loaded is not kept: once the service has mended it,
// the next visit of the page brings the good one instead of the broken copy.
TEST_F(ModelDownloadTest, ABundleThatCannotBeLoadedIsDroppedSoTheNextVisitFetchesTheMendedOne)
{
    {
        std::lock_guard lock(service.mutex);
        service.models["/m/3.glb"] = service.models["/m/broken.glb"];
    }
    ui().ShowWatchPage(WatchWith(3, "/m/3.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
    EXPECT_EQ(Model(), nullptr);
    {
        std::lock_guard lock(service.mutex);
        service.models["/m/3.glb"] = SmallModel("Three");
    }
    ASSERT_TRUE(app.Tap(kPopUpButton));
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ui().ShowWatchPage(WatchWith(3, "/m/3.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(Model()->name(), "Three");
    EXPECT_EQ(service.Count("/m/3.glb"), 2u);

    // The good one is kept: the next visit takes it from the cache.
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ui().ShowWatchPage(WatchWith(3, "/m/3.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(service.Count("/m/3.glb"), 2u);
}

// The catalogue's records name a bundle's version in its address (?v=): the cache keeps a bundle
// by its whole address, so a record with a new version fetches the new file and the old one is
// not shown.
TEST_F(ModelDownloadTest, ABundleAtANewVersionOfItsAddressIsFetchedAgainNotTakenFromTheCache)
{
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb?v=1a2b"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(Model()->name(), "One");
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb?v=1a2b"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(service.Count("/m/1.glb?v=1a2b"), 1u) << "the same version comes from the cache";

    {
        std::lock_guard lock(service.mutex);
        service.models["/m/1.glb"] = SmallModel("One redrawn");
    }
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb?v=3c4d"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(Model()->name(), "One redrawn");
    EXPECT_EQ(service.Count("/m/1.glb?v=3c4d"), 1u);
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb?v=3c4d"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(Model()->name(), "One redrawn");
    EXPECT_EQ(service.Count("/m/1.glb"), 2u) << "each version fetched once";
}

TEST_F(ModelDownloadTest, AnOrderWithoutAWidgetShowsNoProgressAndAWatchWithoutAModelFetchesNothing)
{
    bool ran = false;
    requests().ModelDownloader(ModelDownloaderController(
        WatchWith(1, "/m/1.glb"), ar().ARObjectParentIn3D, [&] { ran = true; }, nullptr));
    ASSERT_TRUE(app.StepUntil([&] { return ran; }));
    EXPECT_FALSE(progress().activeSelf());
    ASSERT_NE(Model(), nullptr);

    // Start-up pictures may still be on their way: only model requests count here.
    const std::size_t before = ModelsAsked();
    ui().ShowWatchPage(WatchWith(3, ""), nullptr);
    app.Steps(10);
    EXPECT_EQ(ModelsAsked(), before);
    EXPECT_FALSE(PopUpShown());
    EXPECT_FALSE(TryUsable());
    EXPECT_EQ(Model(), nullptr) << "the last watch's model went when the page opened";
}

// The download through the service client's ports alone, with stand-ins in place of the viewer
// and the pop-up: what the client hands over is what reaches them, and the real ones hear
// nothing.
class StandInViewer final : public Component, public ModelViewer {
public:
    Ref<SceneObject> model;
    int dropped = 0;
    int taken = 0;
    void DropModel() override
    {
        ++dropped;
        if (SceneObject* shown = model.get())
            shown->Destroy();
    }
    bool HasModel() const override { return static_cast<bool>(model); }
    void TakeModel(SceneObject& given) override
    {
        model = &given;
        ++taken;
    }
};

class StandInPopUp final : public Component, public MessagePopUp {
public:
    std::vector<std::string> shown;
    void ShowPopUp(const std::string& text, const std::string&, Action, TexturePtr, bool, Action) override
    {
        shown.push_back(text);
    }
    bool IsPopUpHidden() const override { return false; }
    TexturePtr NoConnectionPicture() const override { return nullptr; }
};

TEST_F(ModelDownloadTest, WithoutAViewerTheModelIsHandedToWhatStandsInForItAndTheOldOneDroppedFirst)
{
    SceneObject* holder = app.engine.CreateObject("Holder");
    auto* viewer = app.engine.CreateObject("StandIns")->AddComponent<StandInViewer>();
    requests().viewer = viewer;
    int ran = 0;
    for (const char* model : {"/m/1.glb", "/m/2.glb"})
        requests().ModelDownloader(ModelDownloaderController(
            WatchWith(1, model), holder, [&] { ++ran; }, nullptr));
    // An order while one runs is dropped: at most one download runs.
    ASSERT_TRUE(app.StepUntil([&] { return ran == 1; }));
    ASSERT_NE(viewer->model.get(), nullptr);
    EXPECT_EQ(viewer->model->name(), "One");
    EXPECT_EQ(viewer->model->parent(), holder);
    EXPECT_EQ(viewer->dropped, 1);
    EXPECT_EQ(ar().ARObject.get(), nullptr) << "the scene's viewer was not told";

    requests().ModelDownloader(ModelDownloaderController(
        WatchWith(2, "/m/2.glb"), holder, [&] { ++ran; }, nullptr));
    ASSERT_TRUE(app.StepUntil([&] { return ran == 2; }));
    EXPECT_EQ(viewer->dropped, 2);
    EXPECT_EQ(viewer->taken, 2);
    EXPECT_EQ(viewer->model->name(), "Two");
    EXPECT_EQ(holder->childCount(), 1u) << "the first model went before the second came";
}

TEST_F(ModelDownloadTest, AModelThatCannotBeShownIsSaidByWhatStandsInForThePopUp)
{
    auto* viewer = app.engine.CreateObject("StandIns")->AddComponent<StandInViewer>();
    auto* popUp = viewer->object().AddComponent<StandInPopUp>();
    requests().viewer = viewer;
    requests().popUp = popUp;
    requests().ModelDownloader(
        ModelDownloaderController(WatchWith(1, "/m/missing.glb"), ar().ARObjectParentIn3D, nullptr, nullptr));
    ASSERT_TRUE(app.StepUntil([&] { return !popUp->shown.empty(); }));
    EXPECT_EQ(popUp->shown, std::vector<std::string>{popup_texts::kModelUnavailable});
    EXPECT_EQ(viewer->taken, 0);
    EXPECT_FALSE(PopUpShown()) << "the scene's pop-up was not told";
}

} // namespace
