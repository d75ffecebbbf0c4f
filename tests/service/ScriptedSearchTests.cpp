// The catalogue's search against a scripted server: what Enter sends, blank and overlong
// queries, a search that finds nothing, and a second search while the first is on its way.

#include "tests/service/ScriptedService.h"

using namespace velmoro;
using namespace velmoro::test;
using namespace std::chrono_literals;

namespace {

// Searches typed into the catalogue's field and sent with Enter, through the toolkit's keyboard
// handling. "steel & gold+1/2" has two pages; "gold" one; anything else matches nothing.
struct SearchTest : TwoListsTest {
    static constexpr const char* kEncoded = "search=steel%20%26%20gold%2B1%2F2";
    static constexpr const char* kField = "Canvas/UIBackground/CategoriesPage/SearchInputFild";

    void SetUp() override
    {
        service.Answer(std::string(kEncoded) + "&page=0", Records("watches", 300, 8, 2));
        service.Answer(std::string(kEncoded) + "&page=2", Records("watches", 320, 3, 0));
        service.Answer("search=gold&page=0", Records("watches", 400, 8, 0));
        TwoListsTest::SetUp();
    }

    InputField& field() { return *ui().SearchInputFild.get(); }
    // A tap into the field, the text typed over what it holds, and Enter.
    void Search(const std::string& query)
    {
        ASSERT_TRUE(app.Tap(kField));
        ASSERT_TRUE(field().isFocused());
        app.feeder.keys = {Key::SelectAll};
        app.Steps(1);
        app.feeder.keys = {Key::Delete};
        app.Steps(2);
        app.feeder.typedText = query;
        app.Steps(2);
        ASSERT_EQ(field().text(), query);
        app.feeder.keys = {Key::Enter};
        app.Steps(2);
    }
    std::size_t WatchesAsked() { return service.Count("/api/watches?"); }
    TextLabel& placeholder() { return *ui().WatchesListPlaceholder.get(); }
};

TEST_F(SearchTest, EnterOpensTheListOfTheSearchFromTheServiceAndItsNextPagesCarryTheSearch)
{
    const std::size_t before = WatchesAsked();
    Search("steel & gold+1/2");
    app.Steps(30);
    EXPECT_FALSE(field().isFocused());
    EXPECT_EQ(ui().WatchesListNameText->text(), "Search: steel & gold+1/2");
    EXPECT_TRUE(ui().isWatchesListOpened);
    ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(300, 8); }));
    EXPECT_EQ(WatchesAsked(), before + 1);
    // The text is encoded, so none of it can end the value; no relation filter goes with it.
    ASSERT_TRUE(service.Find(std::string("/api/watches?") + kEncoded + "&page=0&locale=en&"));
    EXPECT_EQ(service.Count("categories[]"), 0u);
    EXPECT_FALSE(placeholder().object().activeSelf());

    DragListToItsEnd();
    // Until the page is built whole: its placeholder shows as a row until then.
    ASSERT_TRUE(
        app.StepUntil([&] { return Rows().size() == 11 && !PaginationController::Instance->isPaginationWait; }));
    EXPECT_TRUE(service.Find(std::string("/api/watches?") + kEncoded + "&page=2&locale=en&"));
    EXPECT_EQ(Rows().back(), "N322");

    // Leaving by a tab empties the field, as it always has; the search itself leaves it as typed.
    EXPECT_EQ(field().text(), "steel & gold+1/2");
    Back();
    ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Shops"));
    EXPECT_EQ(field().text(), "");
}

TEST_F(SearchTest, ABlankQueryDoesNothingAndAnOverlongOneIsRefusedWithAMessage)
{
    struct Case {
        const char* what;
        std::string query;
        bool searched;
        bool refused;
    };
    const Case cases[] = {
        {"empty", "", false, false},
        {"blank", "   ", false, false},
        {"201 bytes", std::string(201, 'a'), false, true},
        {"200 bytes after the spaces around it go", "  " + std::string(200, 'a') + "  ", true, false},
        {"100 two-byte letters",
         [] {
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += "\xC3\xA8";
             return s;
         }(),
         true, false},
        {"101 two-byte letters",
         [] {
             std::string s;
             for (int i = 0; i < 101; ++i)
                 s += "\xC3\xA8";
             return s;
         }(),
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = WatchesAsked();
        Search(c.query);
        app.Steps(30);
        EXPECT_EQ(ui().isWatchesListOpened, c.searched);
        EXPECT_EQ(PopUpShown(), c.refused);
        if (c.refused) {
            EXPECT_EQ(PopUpText(), "This search is too long. Please shorten it and try again.");
            EXPECT_EQ(field().text(), c.query) << "the text stays, to be shortened";
            ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
            app.Steps(5);
            EXPECT_FALSE(PopUpShown());
        }
        if (c.searched) {
            ASSERT_TRUE(app.StepUntil([&] { return WatchesAsked() == before + 1; }));
            Back();
        } else {
            app.Steps(10);
            EXPECT_EQ(WatchesAsked(), before) << "nothing is sent";
        }
    }
}

TEST_F(SearchTest, ASearchThatMatchesNothingSaysSoInTheListUntilAnotherListOpens)
{
    Search("no such watch");
    ASSERT_TRUE(app.StepUntil([&] { return placeholder().object().activeInHierarchy(); }));
    EXPECT_EQ(placeholder().text(), "No watches match no such watch");
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(ui().WatchesListNameText->text(), "Search: no such watch");
    app.Steps(30); // the slide
    Back();

    // Another list: the line goes as soon as the list is asked for, before its answer.
    service.Hold("brands[]=1&page=0");
    Open(0);
    EXPECT_FALSE(placeholder().object().activeSelf());
    service.Release("brands[]=1&page=0");
    ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(100, 8); }));
    EXPECT_FALSE(placeholder().object().activeSelf());
}

TEST_F(SearchTest, ASecondSearchWhileTheFirstIsOnItsWayEndsWithTheSecondsListOnly)
{
    // The user searches, goes back before the answer, and searches again. Either answer may come
    // first, and either may fail.
    struct Case {
        const char* what;
        bool secondFirst;
        bool firstFails;
        bool secondFails;
    };
    const Case cases[] = {
        {"the second answers first", true, false, false},
        {"the first answers first", false, false, false},
        {"the first fails, after the second was asked for", false, true, false},
        {"the second fails, and Try again repeats it", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = std::string(kEncoded) + "&page=0";
        const std::string second = "search=gold&page=0";
        service.Hold(first);
        service.Hold(second);
        {
            std::lock_guard lock(service.mutex);
            service.failing = {"/api/watches"};
        }
        service.failuresLeft = c.firstFails || c.secondFails ? 1 : 0;
        const std::size_t askedBefore = service.Count(first);
        Search("steel & gold+1/2");
        ASSERT_TRUE(app.StepUntil([&] { return service.Count(first) == askedBefore + 1; }));
        app.Steps(30);
        Back();
        Search("gold");
        app.Steps(30);
        EXPECT_EQ(ui().WatchesListNameText->text(), "Search: gold");
        if (c.secondFirst)
            service.Release(second);
        else
            service.Release(first);
        // The failure goes to the answer released first, whatever the other does.
        ASSERT_TRUE(app.StepUntil([&] { return service.failuresLeft <= 0; }));
        app.Steps(20);
        if (c.secondFirst)
            service.Release(first);
        else
            service.Release(second);
        if (c.secondFails) {
            ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
            EXPECT_TRUE(Rows().empty());
            ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
        }
        ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(400, 8); }));
        app.Steps(20);
        EXPECT_EQ(Rows(), Names(400, 8));
        EXPECT_EQ(ui().WatchesListNameText->text(), "Search: gold");
        EXPECT_FALSE(PopUpShown());
        EXPECT_EQ(RequestController::instance->WatchesPreviousSearchText, "gold");
        EXPECT_FALSE(placeholder().object().activeSelf());
        {
            std::lock_guard lock(service.mutex);
            service.failing.clear();
        }
        Back();
    }
}

} // namespace
