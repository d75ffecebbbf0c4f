// Paging against a scripted server: next pages of the tabs and the watches lists, lists left
// before their answers came, rows made over from the list before, and long pages built over
// frames.

#include "tests/service/ScriptedService.h"

using namespace velmoro;
using namespace velmoro::test;
using namespace std::chrono_literals;

namespace {

// Once the brands' first page (one tile, a next page 2) is in, asks for page 2 as a drag to the
// end of the tab does; the tab then holds its tile and two placeholders.
bool AskForTheSecondBrandsPage(test::AppHarness& app)
{
    SceneObject& brands = *UiController::Instance->BrandPageContent;
    if (!app.StepUntil([&] { return brands.childCount() == 1 && RequestController::instance->brandsNextPageId == 2; }))
        return false;
    PaginationController& paging = *PaginationController::Instance;
    paging.isPaginationWait = true; // as the drag to the end sets it
    paging.LoadBrandsNextPage();
    return brands.childCount() == 3;
}

TEST_F(ScriptedTest, AnEmptyNextPageOfATabRemovesItsPlaceholdersAndLetsPagingGoOn)
{
    app.Load(service.server.Url(""));
    SceneObject& brands = *ui().BrandPageContent;
    PaginationController& paging = *PaginationController::Instance;
    EXPECT_TRUE(AskForTheSecondBrandsPage(app)) << "two placeholders while the page is on its way";
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/api/brands?page=2&locale=en&").has_value(); }));
    ASSERT_TRUE(app.StepUntil([&] { return brands.childCount() == 1 && !paging.isPaginationWait; }));
    EXPECT_EQ(RequestController::instance->brandsNextPageId, 0);
    EXPECT_FALSE(PopUpShown());
}

TEST_F(TwoListsTest, AListLeftBeforeItsAnswerCameIsNeverShownWhateverTheOrderOfTheAnswers)
{
    // Brand 1's list is slow; the user goes back and opens brand 6's. Its answer may come
    // before or after brand 1's.
    for (const bool secondFirst : {true, false}) {
        SCOPED_TRACE(secondFirst ? "the second list answers first" : "the first list answers first");
        service.Hold("brands[]=1&page=0");
        service.Hold("brands[]=6&page=0");
        const std::size_t askedBefore = service.Count("brands[]=1&page=0");
        Open(0);
        ASSERT_TRUE(app.StepUntil([&] { return service.Count("brands[]=1&page=0") == askedBefore + 1; }));
        Back();
        Open(1);
        if (secondFirst) {
            service.Release("brands[]=6&page=0");
            ASSERT_TRUE(app.StepUntil([&] { return Rows().size() == 8; }));
        }
        // The first list's request is cancelled: nothing is left on its way but what is held.
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == (secondFirst ? 0u : 1u); }));
        service.Release("brands[]=1&page=0");
        app.Steps(10);
        if (!secondFirst) {
            EXPECT_TRUE(Rows().empty()) << "nothing of the first list shows while the second is on its way";
            service.Release("brands[]=6&page=0");
            ASSERT_TRUE(app.StepUntil([&] { return Rows().size() == 8; }));
            app.Steps(10);
        }
        EXPECT_EQ(Rows(), Names(600, 8));
        EXPECT_EQ(ui().WatchesListNameText->text(), "Borea");
        EXPECT_EQ(RequestController::instance->relation_id, 6);
        EXPECT_EQ(RequestController::instance->watches->next_page_id, 5);
        Back();
    }
}

TEST_F(TwoListsTest, ALateNextPageOfAListLeftIsDroppedAndTheListOnScreenPagesOnItsOwn)
{
    service.Hold("brands[]=1&page=2");
    Open(0);
    ASSERT_TRUE(app.StepUntil([&] { return Rows().size() == 8; }));
    DragListToItsEnd();
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("brands[]=1&page=2") == 1; }));
    Back();
    Open(1);
    ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(600, 8); }));
    // The page of the list left is cancelled while its answer is still held.
    ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
    service.Release("brands[]=1&page=2");
    app.Steps(20);
    EXPECT_EQ(Rows(), Names(600, 8));
    EXPECT_EQ(RequestController::instance->watches->next_page_id, 5);

    app.Steps(30);
    DragListToItsEnd();
    // Until the page is built whole: its placeholder shows as a row until then.
    ASSERT_TRUE(
        app.StepUntil([&] { return Rows().size() == 11 && !PaginationController::Instance->isPaginationWait; }));
    std::vector<std::string> expected = Names(600, 8);
    for (const std::string& name : Names(650, 3))
        expected.push_back(name);
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(service.Count("brands[]=6&page=5"), 1u);
}

// A new list's rows are made over from the rows of the list before: they show exactly what rows
// copied anew show, whether the pictures of the list before came before it was left, never came,
// or came in part and the rest late, after the rows were made over.
struct RowsMadeOverTest : TwoListsTest {
    static std::string Describe(const SceneObject& object)
    {
        std::string out = object.name() + (object.activeSelf() ? " on [" : " off [");
        for (std::size_t i = 0; i < object.componentCount(); ++i) {
            const Component& part = *object.GetComponentAt(i);
            out += part.TypeName() + (part.enabled() ? "" : " disabled");
            if (const auto* image = dynamic_cast<const RawImage*>(&part))
                out += image->texture ? " picture " + std::to_string(image->texture->width()) : " no picture";
            // A hidden loader keeps the pulse where it stopped, which is a matter of time.
            if (const auto* image = dynamic_cast<const RawImage*>(&part); image && object.activeInHierarchy())
                out += " colour " + std::to_string(image->color.r) + "," + std::to_string(image->color.a);
            if (const auto* fitter = dynamic_cast<const AspectRatioFitter*>(&part))
                out += " ratio " + std::to_string(fitter->aspectRatio);
            if (const auto* label = dynamic_cast<const TextLabel*>(&part))
                out += " \"" + label->text() + "\"";
            if (const auto* toggle = dynamic_cast<const Toggle*>(&part))
                out += toggle->isOn() ? " on" : " off";
            if (const auto* button = dynamic_cast<const Button*>(&part))
                out += " taps " + std::to_string(button->onClick.listenerCount()) + "+" +
                    std::to_string(button->onClick.sceneListenerCount());
            out += "; ";
        }
        out += "]";
        for (std::size_t i = 0; i < object.childCount(); ++i)
            out += " (" + Describe(*object.GetChild(i)) + ")";
        return out;
    }
    // Every row, hidden parts too, and what the driver's dump says of the list.
    std::string Shown()
    {
        std::string out;
        SceneObject& list = *ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            out += Describe(*list.GetChild(i)) + "\n";
        ToolkitInspector inspector(*app.ui);
        const std::string dump = SceneDump::Write(app.engine, &inspector, app.input.screenSize);
        for (std::size_t at = dump.find("{\"path\":"); at != std::string::npos;) {
            const std::size_t next = dump.find("{\"path\":", at + 1);
            const std::string object = dump.substr(at, next == std::string::npos ? std::string::npos : next - at);
            if (object.find("WatchesListPage/") != std::string::npos)
                out += object + "\n";
            at = next;
        }
        return out;
    }
    std::set<const SceneObject*> RowObjects()
    {
        std::set<const SceneObject*> rows;
        SceneObject& list = *ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            rows.insert(list.GetChild(i));
        return rows;
    }
    // The list's 8 rows are in, and so is every picture whose row is in `waiting` no more.
    bool Settled(const std::set<int>& waiting = {})
    {
        SceneObject& list = *ui().WatchesListPage;
        if (Rows().size() != 8 || list.childCount() != 8)
            return false;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            if (!waiting.count(static_cast<int>(i)) &&
                list.GetChild(i)->GetComponent<WatcheProperties>()->loader->activeSelf())
                return false;
        return true;
    }
    std::vector<TexturePtr> Pictures()
    {
        std::vector<TexturePtr> pictures;
        SceneObject& list = *ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            pictures.push_back(list.GetChild(i)->GetChild(0)->GetChild(0)->GetComponent<RawImage>()->texture);
        return pictures;
    }
};

TEST_F(RowsMadeOverTest, RowsMadeOverShowExactlyWhatFreshRowsShowWhateverTheOrderOfThePictures)
{
    Open(1);
    ASSERT_TRUE(app.StepUntil([&] { return Settled(); }));
    app.Steps(10);
    const std::string fresh = Shown();
    ASSERT_NE(fresh.find("N607"), std::string::npos);
    Back();

    struct Case {
        const char* what;
        std::set<int> held; // rows of brand 1 whose pictures come only once its list is left
    };
    for (const Case& c : {Case{"every picture in before the list is left", {}},
                          Case{"no picture in, all of them late", {0, 1, 2, 3, 4, 5, 6, 7}},
                          Case{"half of them in, the rest late", {1, 3, 4, 6}}}) {
        SCOPED_TRACE(c.what);
        for (int row : c.held)
            service.Hold("/p/10" + std::to_string(row) + ".png");
        Open(0);
        ASSERT_TRUE(app.StepUntil([&] { return Settled(c.held); }));
        ASSERT_EQ(Rows(), Names(100, 8));
        const std::set<const SceneObject*> before = RowObjects();
        Back();
        Open(1);
        ASSERT_TRUE(app.StepUntil([&] { return Settled(); }));
        EXPECT_EQ(RowObjects(), before) << "the rows were made over, not copied anew";
        const std::vector<TexturePtr> pictures = Pictures();
        for (int row : c.held)
            service.Release("/p/10" + std::to_string(row) + ".png");
        app.Steps(30);
        EXPECT_EQ(Pictures(), pictures) << "a late picture of the list before goes nowhere";
        EXPECT_EQ(Shown(), fresh);
        Back();
    }
}

// Every tap of every row made over opens the row's new watch, whole: the row, its picture and
// "Try on", on each of the page's rows, which took their records from the page.
TEST_F(RowsMadeOverTest, ATapOnARowMadeOverOpensItsNewWatch)
{
    Open(0);
    ASSERT_TRUE(app.StepUntil([&] { return Settled(); }));
    Back();
    struct Case {
        const char* part;
        int tile; // the brand whose list is opened over the one before
        std::int32_t first; // the watch of its first row
    };
    for (const Case& c : {Case{"", 1, 600}, Case{"/PictureButton", 0, 100}, Case{"/TryOn", 1, 600}}) {
        SCOPED_TRACE(std::string("the row") + c.part);
        Open(c.tile);
        ASSERT_TRUE(app.StepUntil([&] { return Settled(); }));
        for (int row = 0; row < 8; ++row) {
            SCOPED_TRACE(row);
            if (row >= 5) { // below the screen's edge: the list is dragged to its end
                ASSERT_TRUE(app.Drag(std::string(kWatches) + "WatchesScroll", 0, 1500));
                app.Steps(60);
            }
            const std::int32_t watch = c.first + row;
            RequestController::instance->ARWatch.reset();
            ASSERT_TRUE(app.Tap(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/" +
                                std::to_string(row) + c.part));
            ASSERT_TRUE(RequestController::instance->ARWatch.has_value());
            EXPECT_EQ(RequestController::instance->ARWatch->id, watch);
            EXPECT_EQ(RequestController::instance->ARWatch->name, "N" + std::to_string(watch));
            ASSERT_TRUE(app.Find("Canvas/WatchPage").activeSelf());
            ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
            app.Steps(30);
        }
        Back();
    }
}

TEST_F(ScriptedTest, ATabNeverHasTwoNextPageRequestsInFlightWhateverIsDraggedMeanwhile)
{
    service.Answer("/api/brands", Records("brands", 1, 10, 2));
    service.Answer("/api/brands?page=2", Records("brands", 20, 3, 0));
    service.Answer("/api/shops", Records("shops", 30, 10, 0));
    service.Hold("/api/brands?page=2");
    app.Load(service.server.Url(""));
    SceneObject& brands = *ui().BrandPageContent;
    ASSERT_TRUE(app.StepUntil([&] { return brands.childCount() == 10 && ui().ShopPageContent->childCount() == 10; }));
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    app.Steps(30);
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "BrandsScroll", 0, 1500));
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/brands?page=2") == 1; }));
    // Another tab is dragged to its end meanwhile, then the brands again.
    ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Shops"));
    app.Steps(30);
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "ShopsScroll", 0, 1500));
    ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Brands"));
    app.Steps(30);
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "BrandsScroll", 0, 1500));
    app.Steps(10);
    EXPECT_EQ(service.Count("/api/brands?page=2"), 1u);
    service.Release("/api/brands?page=2");
    ASSERT_TRUE(app.StepUntil([&] { return RequestController::instance->brandsNextPageId == 0; }));
    app.Steps(5);
    std::size_t tiles = 0;
    for (std::size_t i = 0; i < brands.childCount(); ++i)
        tiles += brands.GetChild(i)->destroyRequested() ? 0u : 1u;
    EXPECT_EQ(tiles, 13u) << "ten, then the three of the next page once";
}

TEST_F(ScriptedTest, ANextPageThatCannotBeFullyReadShowsWhatItCanAndItsPlaceholdersAlwaysGo)
{
    struct Case {
        const char* what;
        std::string body;
        std::size_t tiles; // after the one of the first page
        std::int32_t nextPage; // brandsNextPageId afterwards
    };
    const Case cases[] = {
        {"one record of the wrong type",
         R"({"brands":[{"id":20,"image":"$BASE/p/3.png"},{"id":5000000000},{"id":22,"name":7},{"id":23}],"next_page_id":3})",
         2, 3},
        {"a body that is no JSON", "not json", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedService scripted;
        scripted.Answer("/api/brands?page=2", c.body);
        test::AppHarness fresh;
        fresh.Load(scripted.server.Url(""));
        UiController* screens = UiController::Instance.get();
        RequestController* requests = RequestController::instance.get();
        SceneObject& brands = *screens->BrandPageContent;
        PaginationController& paging = *PaginationController::Instance;
        ASSERT_TRUE(AskForTheSecondBrandsPage(fresh));
        ASSERT_TRUE(fresh.StepUntil([&] { return !paging.isPaginationWait; }));
        fresh.Steps(2);
        EXPECT_EQ(brands.childCount(), 1 + c.tiles) << "the placeholders are gone";
        EXPECT_EQ(requests->brandsNextPageId, c.nextPage);
        EXPECT_FALSE(WarningController::Instance->PopUpObject->activeSelf());
    }
}

// ---- Long pages ------------------------------------------------------------------------------

constexpr std::size_t kCap = RequestController::kMaxItemsPerPage;
constexpr int kSlice = static_cast<int>(RequestController::kItemsPerSlice);
// Frames enough for any page to be built: every frame builds at least one of its items, however
// few fit in a slice's time on a loaded machine.
constexpr int kBuildFrames = static_cast<int>(kCap) + 20;

// A home feed of `count` cards without pictures.
std::string HomeRecords(std::size_t count)
{
    std::string body = R"({"recommendations":[)";
    for (std::size_t i = 0; i < count; ++i)
        body += (i ? "," : "") + std::string(R"({"name":"H)") + std::to_string(i) + R"(","image":"","relation_id":)" +
            std::to_string(i) + R"(,"relation_type":2})";
    return body + R"(],"next_page_id":0})";
}

std::size_t LiveChildren(const SceneObject& content)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < content.childCount(); ++i)
        count += content.GetChild(i)->destroyRequested() ? 0u : 1u;
    return count;
}

TEST_F(ScriptedTest, APageLongerThanTheCapBuildsItsFirstItemsOnlyAndTheLogSaysHowManyWereLeftOut)
{
    const int longer = static_cast<int>(kCap) + 25;
    service.Answer("/api/recommendations", HomeRecords(static_cast<std::size_t>(longer)));
    service.Answer("/api/brands", Records("brands", 1, longer, 0, false));
    service.Answer("/api/shops", Records("shops", 1, longer, 0, false));
    service.Answer("/api/categories", Records("categories", 1, longer, 0, false));
    service.Answer("/api/watches?", Records("watches", 1, longer, 0, false));
    test::CapturedLog log;
    app.Load(service.server.Url(""));
    struct List {
        const char* what;
        Ref<SceneObject> content;
    };
    const List lists[] = {{"recommendations", ui().HomeItemContent},
                          {"brands", ui().BrandPageContent},
                          {"shops", ui().ShopPageContent},
                          {"categories", ui().CategoriesPageContent}};
    auto built = [&] {
        for (const List& list : lists)
            if (LiveChildren(*list.content) < kCap)
                return false;
        return !RequestController::instance->loader->activeSelf();
    };
    ASSERT_TRUE(app.StepUntil(built));
    app.Steps(2 * kSlice); // nothing more comes
    auto said = [&](const std::string& what) {
        const std::string line =
            what + ": the page holds 325 records; the first 300 are shown and the other 25 left out";
        return std::count(log.errors.begin(), log.errors.end(), line);
    };
    for (const List& list : lists) {
        SCOPED_TRACE(list.what);
        EXPECT_EQ(LiveChildren(*list.content), kCap);
        EXPECT_EQ(said(list.what), 1);
    }

    // A watches list of the same length.
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    app.Steps(30);
    ASSERT_TRUE(app.Tap(std::string(kTabs) + "BrandsScroll/Viewport/BrandPageContent/0"));
    SceneObject& rows = *ui().WatchesListPage;
    ASSERT_TRUE(app.StepUntil([&] { return RequestController::instance->watches.has_value(); }));
    EXPECT_EQ(LiveChildren(rows), kCap);
    app.Steps(2 * kSlice);
    EXPECT_EQ(LiveChildren(rows), kCap);
    EXPECT_EQ(RequestController::instance->watches->watches.size(), kCap);
    EXPECT_EQ(said("watches"), 1);
}

TEST_F(ScriptedTest, ALongHomeFeedBuildsOverFramesWhileATapIsAnsweredAndItsLoaderGoesWithTheLastCard)
{
    service.Answer("/api/recommendations", HomeRecords(kCap));
    app.Load(service.server.Url(""));
    SceneObject& home = *ui().HomeItemContent;
    SceneObject& loader = *RequestController::instance->loader;
    ASSERT_TRUE(app.StepUntil([&] { return home.childCount() > 0; }));
    EXPECT_LE(home.childCount(), RequestController::kItemsPerSlice) << "one slice in the frame the answer came";
    EXPECT_TRUE(loader.activeSelf());

    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    EXPECT_TRUE(ui().CategoriesPage->activeSelf()) << "the tap is answered while the feed is being built";
    EXPECT_FALSE(ui().HomeObject->activeSelf());
    EXPECT_LT(home.childCount(), kCap);
    EXPECT_TRUE(loader.activeSelf()) << "the loader stays until the last card is built";

    // A slice a frame, each frame adding cards, until the last; the loader goes with it.
    std::size_t before = home.childCount();
    for (int frame = 0; frame < kBuildFrames && home.childCount() < kCap; ++frame) {
        app.engine.Step();
        EXPECT_GT(home.childCount(), before);
        EXPECT_LE(home.childCount() - before, RequestController::kItemsPerSlice);
        EXPECT_EQ(loader.activeSelf(), home.childCount() < kCap);
        before = home.childCount();
    }
    EXPECT_EQ(home.childCount(), kCap);
    EXPECT_FALSE(loader.activeSelf());
    SceneObject& last = *home.GetChild(kCap - 1);
    EXPECT_EQ(last.name(), "299");
    bool titled = false;
    for (auto* label : last.GetComponentsInChildren<TextLabel>(IncludeInactive::Yes))
        titled = titled || label->text() == "H299";
    EXPECT_TRUE(titled);
}

TEST_F(ScriptedTest, ALongNextPageOfATabKeepsItsPlaceholdersAndPagingMarkUntilItsLastTile)
{
    service.Answer("/api/brands?page=2", Records("brands", 20, static_cast<int>(kCap), 0, false));
    app.Load(service.server.Url(""));
    SceneObject& brands = *ui().BrandPageContent;
    PaginationController& paging = *PaginationController::Instance;
    ASSERT_TRUE(AskForTheSecondBrandsPage(app));
    const Ref<SceneObject> placeholders[] = {brands.GetChild(1), brands.GetChild(2)};
    ASSERT_TRUE(app.StepUntil([&] { return brands.childCount() > 3; }));
    int frames = 0;
    do {
        for (const auto& placeholder : placeholders)
            ASSERT_TRUE(placeholder.get() && !placeholder->destroyRequested()) << "placeholders stay while it builds";
        EXPECT_TRUE(paging.isPaginationWait);
        EXPECT_LT(LiveChildren(brands), 3 + kCap);
        EXPECT_EQ(RequestController::instance->brandsNextPageId, 2) << "no further page while this one builds";
        app.engine.Step();
        ASSERT_LT(++frames, kBuildFrames);
        // Until the placeholders go with the last tile: while they stay, 298 tiles count as many
        // children as the whole page without them.
    } while (placeholders[0].get() && !placeholders[0]->destroyRequested());
    EXPECT_FALSE(paging.isPaginationWait);
    EXPECT_EQ(LiveChildren(brands), 1 + kCap) << "the page, without its placeholders";
    EXPECT_EQ(RequestController::instance->brandsNextPageId, 0);
}

// Brand 1's list and brand 6's are both a full page long.
struct LongListsTest : TwoListsTest {
    void SetUp() override
    {
        TwoListsTest::SetUp();
        service.Answer("brands[]=1&page=0", Records("watches", 1000, static_cast<int>(kCap), 2, false));
        service.Answer("brands[]=6&page=0", Records("watches", 6000, static_cast<int>(kCap), 5, false));
    }
    void TapTile(int tile)
    {
        ASSERT_TRUE(app.Tap(std::string(kTabs) + "BrandsScroll/Viewport/BrandPageContent/" + std::to_string(tile)));
    }
    void TapBack() { ASSERT_TRUE(app.Tap(std::string(kWatches) + "TitleBar/WatchesListBackButton")); }
    // Steps frames until brand 6's list is built whole, stopping at the first frame that shows
    // a row of brand 1's.
    void StepUntilTheSecondListIsBuilt()
    {
        const std::vector<std::string> expected = Names(6000, static_cast<int>(kCap));
        std::string strayRow;
        ASSERT_TRUE(app.StepUntil([&] {
            const std::vector<std::string> rows = Rows();
            for (const std::string& row : rows)
                if (row.rfind("N1", 0) == 0)
                    strayRow = row;
            return !strayRow.empty() || (rows == expected && RequestController::instance->watches.has_value());
        }));
        ASSERT_EQ(strayRow, "") << "a row of the list left shows in the list on screen";
        app.Steps(2 * kSlice);
        EXPECT_EQ(Rows(), expected);
        EXPECT_EQ(ui().WatchesListNameText->text(), "Borea");
        EXPECT_EQ(RequestController::instance->relation_id, 6);
        EXPECT_EQ(RequestController::instance->watches->next_page_id, 5);
        EXPECT_FALSE(PaginationController::Instance->isPaginationWait);
    }
};

TEST_F(LongListsTest, BackWhileAListIsBeingBuiltStopsItsBuildingAndTheNextListShowsOnlyItsOwnRows)
{
    // The list has slid in (back acts only then) when its answer comes.
    service.Hold("brands[]=1&page=0");
    Open(0);
    ASSERT_TRUE(ui().isWatchesListOpened);
    service.Release("brands[]=1&page=0");
    ASSERT_TRUE(app.StepUntil([&] { return !Rows().empty(); }));
    TapBack();
    app.Steps(3);
    const std::size_t built = Rows().size();
    EXPECT_LT(built, kCap) << "back came while the list was still being built";
    app.Steps(2 * kSlice);
    EXPECT_EQ(Rows().size(), built) << "nothing more of the list left is built";
    EXPECT_FALSE(RequestController::instance->watches.has_value()) << "the list left never pages on";
    app.Steps(30);
    TapTile(1);
    StepUntilTheSecondListIsBuilt();
}

TEST_F(LongListsTest, TheFirstListsAnswerComingWhileTheSecondIsBeingBuiltIsDropped)
{
    service.Hold("brands[]=1&page=0");
    const std::size_t askedBefore = service.Count("brands[]=1&page=0");
    Open(0);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("brands[]=1&page=0") == askedBefore + 1; }));
    Back();
    TapTile(1);
    ASSERT_TRUE(app.StepUntil([&] { return !Rows().empty(); }));
    ASSERT_LT(Rows().size(), kCap);
    service.Release("brands[]=1&page=0");
    StepUntilTheSecondListIsBuilt();
}

TEST_F(LongListsTest, TheRowsContainerGoneWhileAListIsBeingBuiltEndsItsBuildingQuietly)
{
    Open(1);
    ASSERT_TRUE(app.StepUntil([&] { return !Rows().empty(); }));
    ASSERT_LT(Rows().size(), kCap);
    ui().WatchesListPage->Destroy();
    app.Steps(2 * kSlice);
    EXPECT_EQ(ui().WatchesListPage.get(), nullptr);
    EXPECT_FALSE(PopUpShown());
}

TEST_F(LongListsTest, TheServiceClientGoneWhileAListIsBeingBuiltEndsItsBuildingWithIt)
{
    Open(1);
    ASSERT_TRUE(app.StepUntil([&] { return !Rows().empty(); }));
    const std::size_t built = Rows().size();
    ASSERT_LT(built, kCap);
    app.engine.Destroy(*RequestController::instance);
    app.Steps(1);
    EXPECT_EQ(RequestController::instance.get(), nullptr);
    const std::size_t whenGone = Rows().size();
    app.Steps(2 * kSlice);
    EXPECT_EQ(Rows().size(), whenGone) << "nothing more is built once the client is gone";
    EXPECT_LT(whenGone, kCap);
}

} // namespace
