// The catalogue page: the three tabs (Categories, Shops, Brands) with a sliding underline, the
// search field, the three grids that slide as a row under the tabs, and the watches list that
// slides in over them from the right.

#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectClip.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"
#include "screens/CategoryContentChooserAnimatorController.h"

namespace velmoro::scene {

namespace {

using theme::kWidth;

// The width of a tile in a two-column grid of the frame (less the margins and the gap).
constexpr float kSquareTile = (kWidth - 2 * theme::kMargin - theme::kGap) / 2.0f;

// A vertical scroll view whose content is a grid of two columns.
ScrollView* GridScroll(SceneObject& parent, const std::string& name, float cellHeight)
{
    ScrollView* scroll = ui::CreateScrollView(parent, name, true, 0.0f);
    scroll->object().AddComponent<Accessible>(AccessibleRole::List);
    SceneObject& content = ContentOf(*scroll);
    Need(content.GetComponent<VerticalLayoutGroup>()).SetEnabled(false);
    auto* grid = content.AddComponent<GridLayoutGroup>();
    grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    grid->constraintCount = 2;
    grid->cellSize = {0.0f, cellHeight};
    grid->spacing = {theme::kGap, theme::kGap};
    grid->padding = {16, 16, 12, 24};
    return scroll;
}

// Slides of the tab header's underline and of the tab contents: every tab-change bool leads
// into the state of the same name, which moves `path` to the target tab.
AnimationControllerPtr MakeTabAnimator(const std::string& path, float step, float offset)
{
    auto hook = std::make_shared<CategoryContentChooserAnimatorController>();
    auto tabs = std::make_shared<AnimationController>("Tabs");
    struct Slide {
        const char* name;
        int from, to;
    };
    const Slide slides[] = {{"CategoryToShop", 0, 1}, {"CategoryToBrand", 0, 2}, {"ShopToCategory", 1, 0},
                            {"ShopToBrand", 1, 2},    {"BrandToCategory", 2, 0}, {"BrandToShop", 2, 1}};
    auto x = [&](int tab) { return offset + step * static_cast<float>(tab); };
    tabs->AddState("Brands").Track(path, AnimatedProperty::AnchoredPositionX, {{0, x(2)}});
    for (const Slide& slide : slides) {
        tabs->AddBool(slide.name);
        tabs->AddState(slide.name)
            .Track(path, AnimatedProperty::AnchoredPositionX, {{0, x(slide.from)}, {0.25f, x(slide.to)}})
            .Hook(hook);
        tabs->AddAnyStateTransition(slide.name, slide.name).canTransitionToSelf = true;
    }
    return tabs;
}

// The page's switch between its tabs and the watches list, which slides in from the right over
// the tabs.
AnimationControllerPtr MakeWatchesListSwitcher()
{
    auto hook = std::make_shared<CategoryContentChooserAnimatorController>();
    auto switcher = std::make_shared<AnimationController>("CategoryWatchesListSwitcher");
    switcher->AddState("Tabs").Track("WatchesList", AnimatedProperty::AnchoredPositionX, {{0, kWidth}});
    switcher->AddBool("FromCategoryToWatcheslist");
    switcher->AddBool("FromWatcheslistToCategory");
    switcher->AddBool("CategoriesSatandartState");
    switcher->AddState("FromCategoryToWatcheslist")
        .Track("WatchesList", AnimatedProperty::AnchoredPositionX, {{0, kWidth}, {0.25f, 0}})
        .Hook(hook);
    switcher->AddState("FromWatcheslistToCategory")
        .Track("WatchesList", AnimatedProperty::AnchoredPositionX, {{0, 0}, {0.25f, kWidth}})
        .Hook(hook);
    switcher->AddState("CategoriesSatandartState")
        .Track("WatchesList", AnimatedProperty::AnchoredPositionX, {{0, kWidth}})
        .Hook(hook);
    for (const char* name : {"FromCategoryToWatcheslist", "FromWatcheslistToCategory", "CategoriesSatandartState"})
        switcher->AddAnyStateTransition(name, name).canTransitionToSelf = true;
    return switcher;
}

} // namespace

CataloguePage BuildCataloguePage(SceneObject& parent)
{
    CataloguePage parts;
    SceneObject* page = Page(parent, "CategoriesPage");
    page->AddComponent<RectClip>();
    PageTitle(*page, "Catalogue");

    // Tab header: three tab controls and the sliding underline.
    SceneObject* header = Rect(*page, "CategoryContent");
    TopBar(*header, 44, 64);
    const char* tabs[] = {"Categories", "Shops", "Brands"};
    for (int i = 0; i < 3; ++i) {
        Button* tab = ui::CreateButton(*header, tabs[i], tabs[i], Color::Clear(), theme::kAccent);
        UiRect& rect = R(*tab);
        rect.SetAnchors({static_cast<float>(i) / 3.0f, 0}, {static_cast<float>(i + 1) / 3.0f, 1});
        rect.sizeDelta = {0, 0};
        tab->colors.normalColor = Color::Clear();
        parts.tabs[static_cast<std::size_t>(i)] = tab;
    }
    RawImage* underline = ui::CreateImage(*header, "Underline", theme::kAccent);
    UiRect& line = R(*underline);
    line.anchorMin = line.anchorMax = {0.5f, 0};
    line.pivot = {0.5f, 0};
    line.sizeDelta = {kWidth / 3 - 2 * theme::kMargin, 3};
    line.anchoredPosition = {kWidth / 3, 0};
    header->AddComponent<AnimationStateMachine>(MakeTabAnimator("Underline", kWidth / 3, -kWidth / 3));
    parts.tabHeader = header;

    parts.search = ui::CreateInputField(*page, "SearchInputFild", "Search watches");
    TopBar(parts.search->object(), 44, 116);
    R(*parts.search).sizeDelta = {-2 * theme::kMargin, 44};

    // Tab contents: three grids side by side, sliding as a row.
    SceneObject* frame = Rect(*page, "TabsFrame");
    R(*frame).Stretch(0, 0, 0, 172);
    frame->AddComponent<RectClip>();
    SceneObject* row = Rect(*frame, "CategoryItemsContent");
    UiRect& rowRect = R(*row);
    rowRect.SetAnchors({0, 0}, {0, 1});
    rowRect.pivot = {0, 0.5f};
    rowRect.sizeDelta = {3 * kWidth, 0};
    rowRect.anchoredPosition = {-2 * kWidth, 0};
    const char* contents[] = {"CategoriesPageContent", "ShopPageContent", "BrandPageContent"};
    for (int i = 0; i < 3; ++i) {
        ScrollView* grid = GridScroll(*row, std::string(tabs[i]) + "Scroll", i == 0 ? 190.0f : kSquareTile);
        UiRect& rect = R(*grid);
        rect.SetAnchors({static_cast<float>(i) / 3.0f, 0}, {static_cast<float>(i + 1) / 3.0f, 1});
        rect.sizeDelta = {0, 0};
        ContentOf(*grid).SetName(contents[i]);
        parts.grids[static_cast<std::size_t>(i)] = grid;
    }
    row->AddComponent<AnimationStateMachine>(MakeTabAnimator("", -kWidth, 0));
    parts.tabRow = row;
    parts.categoriesContent = &ContentOf(*parts.grids[0]);
    parts.shopsContent = &ContentOf(*parts.grids[1]);
    parts.brandsContent = &ContentOf(*parts.grids[2]);

    // The watches list, sliding in over the tabs.
    RawImage* list = ui::CreateImage(*page, "WatchesList", theme::kBackground);
    R(*list).Stretch();
    R(*list).anchoredPosition = {kWidth, 0};
    SceneObject* bar = Rect(list->object(), "TitleBar");
    TopBar(*bar, 56, 8);
    parts.watchesBack = IconButton(*bar, "WatchesListBackButton", icons::BackArrow(theme::kAccent), "Back");
    parts.watchesBack->shortcut = Button::KeyShortcut::Back;
    R(*parts.watchesBack).Place({0, 0.5f}, {8, 0}, {theme::kTouchSize, theme::kTouchSize});
    parts.watchesTitle =
        Label(*bar, "WatchesListNameText", "", theme::kBarTitleSize, theme::kAccent, true, TextAlign::MiddleLeft);
    R(*parts.watchesTitle).Stretch(60, 0, 16, 0);
    parts.watchesTitle->maxLines = 1;
    parts.watchesScroll = ui::CreateScrollView(list->object(), "WatchesScroll", true, 0);
    parts.watchesScroll->object().AddComponent<Accessible>(AccessibleRole::List);
    R(*parts.watchesScroll).Stretch(0, 0, 0, 64);
    parts.watchesContent = &ContentOf(*parts.watchesScroll);
    parts.watchesContent->SetName("WatchesListPage");
    // The list's line when it has nothing to show (a search that matched nothing), in its
    // viewport before the rows, like the profile's empty lists.
    SceneObject* viewport = parts.watchesScroll->object().GetChild(0);
    parts.watchesPlaceholder = Label(*viewport, "WatchesListPlaceholder", "", theme::kBodySize, theme::kSecondaryText,
                                     false, TextAlign::UpperCenter);
    UiRect& placeholder = R(*parts.watchesPlaceholder);
    placeholder.SetAnchors({0, 1}, {1, 1});
    placeholder.pivot = {0.5f, 1};
    placeholder.anchoredPosition = {0, -48};
    placeholder.sizeDelta = {-64, 48};
    parts.watchesPlaceholder->object().SetAsFirstSibling();
    parts.watchesPlaceholder->object().SetActive(false);

    parts.listSwitcher = page->AddComponent<AnimationStateMachine>(MakeWatchesListSwitcher());
    parts.page = page;
    page->SetActive(false);
    return parts;
}

} // namespace velmoro::scene
