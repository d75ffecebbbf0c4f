#include "VelmoroScene.h"

#include "account/Favorites.h"
#include "account/FavoritesRequestController.h"
#include "account/ProfilController.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationController.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/AlphaGroup.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectClip.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "viewer/ARcontroller.h"
#include "screens/CategoryContentChooserAnimatorController.h"
#include "screens/DeepLinkController.h"
#include "screens/HomeItemController.h"
#include "screens/ScrollPageturner.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"
#include "screens/WatcheProperties.h"
#include "screens/WatchesPageInfo.h"
#include "service/PaginationController.h"
#include "service/RequestController.h"

#include <stdexcept>

namespace velmoro {

namespace {

constexpr float kWidth = 430.0f;
constexpr float kMenuHeight = 64.0f;
const Color kNavy = Color::FromRgb(46, 52, 88);
const Color kWhite = Color::White();
const Color kSection = Color::FromRgb(245, 245, 245);
const Color kLine = Color::FromRgb(200, 200, 200);
const Color kSecondary = Color::FromRgb(107, 111, 128);
const Color kPlaceholder = Color::FromRgb(228, 230, 236);

SceneObject* Rect(SceneObject& parent, const std::string& name) { return ui::CreateRect(parent, name); }
UiRect& R(SceneObject& object) { return ui::RectOf(object); }
UiRect& R(Component& component) { return ui::RectOf(component.object()); }

// A full-width bar at the top of its parent.
void TopBar(SceneObject& object, float height, float top = 0.0f)
{
    UiRect& rect = R(object);
    rect.SetAnchors({0, 1}, {1, 1});
    rect.pivot = {0.5f, 1.0f};
    rect.anchoredPosition = {0, -top};
    rect.sizeDelta = {0, height};
}

TextLabel* Label(SceneObject& parent, const std::string& name, const std::string& text, float size, Color color,
                 bool bold = false, TextAlign align = TextAlign::UpperLeft)
{
    TextLabel* label = ui::CreateLabel(parent, name, text, size, color);
    label->bold = bold;
    label->alignment = align;
    return label;
}

RawImage* Icon(SceneObject& parent, const std::string& name, TexturePtr texture, float size, Color tint = kWhite)
{
    RawImage* image = ui::CreateImage(parent, name, tint);
    image->texture = std::move(texture);
    image->raycastTarget = false;
    R(*image).sizeDelta = {size, size};
    return image;
}

// A favorite's toggle: a heart outline, filled while on. The whole square takes the tap.
Toggle* HeartToggle(SceneObject& parent, const std::string& name)
{
    RawImage* area = ui::CreateImage(parent, name, Color::Clear());
    SceneObject& object = area->object();
    RawImage* outline = Icon(object, "Heart", icons::Heart(kNavy), 26);
    RawImage* filled = Icon(object, "Filled", icons::HeartFilled(kNavy), 26);
    auto* toggle = object.AddComponent<Toggle>();
    toggle->targetGraphic = outline;
    toggle->graphic = &filled->object();
    return toggle;
}

Button* IconButton(SceneObject& parent, const std::string& name, TexturePtr texture)
{
    RawImage* area = ui::CreateImage(parent, name, Color::Clear());
    R(*area).sizeDelta = {44, 44};
    auto* button = area->object().AddComponent<Button>();
    button->targetGraphic = area;
    button->colors.normalColor = Color::Clear();
    button->colors.highlightedColor = Color::Clear();
    button->colors.pressedColor = Color::FromRgb(200, 200, 200, 0.4f);
    button->colors.selectedColor = Color::Clear();
    Icon(area->object(), "Icon", std::move(texture), 24);
    return button;
}

// A vertical scroll view filling `parent` less margins, whose content is a grid of two columns.
// Keeps a menu button's icon and caption readable on whatever colour set the screen controller
// gives the button: navy on the idle white, white on the current navy.
class MenuTint final : public Component {
public:
    Ref<Button> button;
    Ref<RawImage> icon;
    Ref<TextLabel> caption;

protected:
    void Update() override
    {
        Button* owner = button.get();
        if (!owner)
            return;
        const Color base = owner->colors.normalColor;
        const bool dark = 0.299f * base.r + 0.587f * base.g + 0.114f * base.b < 0.5f;
        const Color ink = dark ? kWhite : kNavy;
        if (RawImage* image = icon.get())
            image->color = ink;
        if (TextLabel* label = caption.get())
            label->color = ink;
    }
};

// A component the builder has just added: its absence is a fault of this file.
template <class T>
T& Need(T* component)
{
    if (!component)
        throw std::logic_error("a scene part is missing its component");
    return *component;
}

// The content object of a scroll view the builder has just made (it always has one).
SceneObject& ContentOf(const ScrollView& scroll)
{
    UiRect* content = scroll.content.get();
    if (!content)
        throw std::logic_error("a scroll view without content");
    return content->object();
}

// The width of a tile in a two-column grid of the portrait window (430 less margins and the gap).
constexpr float kSquareTile = (430.0f - 32.0f - 12.0f) / 2.0f;

ScrollView* GridScroll(SceneObject& parent, const std::string& name, float cellHeight)
{
    ScrollView* scroll = ui::CreateScrollView(parent, name, true, 0.0f);
    SceneObject& content = ContentOf(*scroll);
    Need(content.GetComponent<VerticalLayoutGroup>()).SetEnabled(false);
    auto* grid = content.AddComponent<GridLayoutGroup>();
    grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    grid->constraintCount = 2;
    grid->cellSize = {0.0f, cellHeight};
    grid->spacing = {12, 12};
    grid->padding = {16, 16, 12, 24};
    return scroll;
}

// A loading shimmer: the object's opacity pulses.
AnimationControllerPtr MakeImageLoaderAnimator()
{
    auto loader = std::make_shared<AnimationController>("ImageLoader");
    loader->AddState("Pulse").Looping().Track("", AnimatedProperty::Opacity, {{0, 1.0f}, {0.6f, 0.45f}, {1.2f, 1.0f}});
    return loader;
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

// The catalogue page's switch between its tabs and the watches list, which slides in from the
// right over the tabs.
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
    switcher->AddState("CategoriesSatandartState").Track("WatchesList", AnimatedProperty::AnchoredPositionX, {{0, kWidth}}).Hook(hook);
    for (const char* name : {"FromCategoryToWatcheslist", "FromWatcheslistToCategory", "CategoriesSatandartState"})
        switcher->AddAnyStateTransition(name, name).canTransitionToSelf = true;
    return switcher;
}

AnimationControllerPtr MakeFavoritesOrdersSwitcher()
{
    auto hook = std::make_shared<CategoryContentChooserAnimatorController>();
    auto switcher = std::make_shared<AnimationController>("FavoritesOrders");
    switcher->AddState("Favorites").Track("Underline", AnimatedProperty::AnchoredPositionX, {{0, -kWidth / 4}});
    switcher->AddBool("FromFavoritesToOrders");
    switcher->AddBool("FromOrdersToFavorites");
    switcher->AddState("FromFavoritesToOrders")
        .Track("Underline", AnimatedProperty::AnchoredPositionX, {{0, -kWidth / 4}, {0.2f, kWidth / 4}})
        .Hook(hook);
    switcher->AddState("FromOrdersToFavorites")
        .Track("Underline", AnimatedProperty::AnchoredPositionX, {{0, kWidth / 4}, {0.2f, -kWidth / 4}})
        .Hook(hook);
    for (const char* name : {"FromFavoritesToOrders", "FromOrdersToFavorites"})
        switcher->AddAnyStateTransition(name, name).canTransitionToSelf = true;
    return switcher;
}

// The watch page's machine: a gentle pulse of the preview while the model loads.
AnimationControllerPtr MakeWatchPageAnimator()
{
    auto page = std::make_shared<AnimationController>("WatchPage");
    page->AddState("Loading").Looping().Track("Preview/Stage", AnimatedProperty::Opacity, {{0, 1}, {0.8f, 0.6f}, {1.6f, 1}});
    return page;
}

struct Scene {
    Engine& engine;
    SceneObject* canvas = nullptr;
    SceneObject* templates = nullptr;
    UiController* ui = nullptr;
    RequestController* requests = nullptr;
    WarningController* warning = nullptr;
    WatchesPageInfo* watchPage = nullptr;
    ARcontroller* ar = nullptr;
    ProfilController* account = nullptr;
    Favorites* favoritesStore = nullptr;
    AnimationControllerPtr loaderAnimator = MakeImageLoaderAnimator();

    SceneObject* Page(SceneObject& parent, const std::string& name, bool aboveMenu)
    {
        RawImage* background = ui::CreateImage(parent, name, kWhite);
        R(*background).Stretch(0, aboveMenu ? kMenuHeight : 0, 0, 0);
        return &background->object();
    }

    TextLabel* PageTitle(SceneObject& page, const std::string& text)
    {
        TextLabel* title = Label(page, "Title", text, 24, kNavy, true, TextAlign::MiddleLeft);
        TopBar(title->object(), 56, 8);
        R(*title).sizeDelta = {-32, 56};
        return title;
    }

    // A placeholder picture area that pulses until its picture arrives.
    RawImage* Picture(SceneObject& parent, const std::string& name, AspectMode mode)
    {
        RawImage* picture = ui::CreateImage(parent, name, kPlaceholder);
        picture->raycastTarget = false;
        picture->object().AddComponent<AspectRatioFitter>(mode, 16.0f / 9.0f);
        picture->object().AddComponent<AnimationStateMachine>(loaderAnimator);
        return picture;
    }

    void Build();
    void BuildTemplates();
    void BuildHome(SceneObject& root);
    void BuildCatalogue(SceneObject& root);
    void BuildProfile(SceneObject& root);
    void BuildSettings(SceneObject& root);
    void BuildWatchPage();
    void BuildViewer();
    void BuildMenu();
    void BuildHelp();
    void BuildPopUp();
    void WireAccount();
};

void Scene::BuildTemplates()
{
    templates = Rect(*canvas, "Templates");
    templates->SetActive(false);

    // Home feed card: picture (child 0), the two titles (children 1 and 2), the loader.
    {
        RawImage* card = ui::CreateImage(*templates, "HomeItemTemplate", kSection);
        card->cornerRadius = 12;
        SceneObject& item = card->object();
        R(item).sizeDelta = {0, 224};
        item.AddComponent<LayoutSizeHint>()->preferredHeight = 224; // 16:9 across the feed
        item.AddComponent<RectClip>();
        auto* button = item.AddComponent<Button>();
        button->targetGraphic = card;
        RawImage* picture = Picture(item, "Picture", AspectMode::EnvelopeParent);
        picture->cornerRadius = 12;
        auto* home = item.AddComponent<HomeItemController>();
        for (const char* side : {"LeftTittle", "RightTittle"}) {
            const bool left = std::string(side) == "LeftTittle";
            RawImage* plate = ui::CreateImage(item, side, Color{0.18f, 0.2f, 0.35f, 0.85f});
            plate->cornerRadius = 8;
            plate->raycastTarget = false;
            UiRect& rect = R(*plate);
            rect.anchorMin = rect.anchorMax = rect.pivot = {left ? 0.0f : 1.0f, 0.0f};
            rect.anchoredPosition = {left ? 12.0f : -12.0f, 12.0f};
            rect.sizeDelta = {220, 40};
            auto* row = plate->object().AddComponent<HorizontalLayoutGroup>();
            row->padding = {12, 12, 8, 8};
            row->childControlWidth = row->childControlHeight = true;
            plate->object().AddComponent<ContentSizeFitter>(FitMode::PreferredSize, FitMode::PreferredSize);
            Label(plate->object(), "Text", "", 18, kWhite, true, TextAlign::MiddleLeft)->wrap = false;
            plate->object().SetActive(false);
            (left ? home->LeftTittle : home->RightTittle) = &plate->object();
        }
        RawImage* spinner = ui::CreateImage(item, "Loader", kWhite);
        spinner->raycastTarget = false;
        spinner->cornerRadius = 12;
        R(*spinner).sizeDelta = {24, 24};
        spinner->object().AddComponent<AnimationStateMachine>(loaderAnimator);
        home->loader = &spinner->object();
        (void)picture; // the controller finds its picture (child 0) when it starts
        ui->HomeItemTemplate = &item;
    }

    // Brand and shop tile: a picture only. The tile's own image is the first raw image in the
    // item, so it is the picture: square, as the shop and brand marks are, in square cells.
    {
        RawImage* tile = ui::CreateImage(*templates, "ShopOrBrandPageItem", kPlaceholder);
        tile->cornerRadius = 12;
        tile->object().AddComponent<AnimationStateMachine>(loaderAnimator);
        auto* button = tile->object().AddComponent<Button>();
        button->targetGraphic = tile;
        ui->ShopOrBrandPageItem = &tile->object();
    }

    // Category tile: picture (child 0), the name (child 1) under it.
    {
        RawImage* tile = ui::CreateImage(*templates, "CategoriesPageItem", kSection);
        tile->cornerRadius = 12;
        tile->object().AddComponent<RectClip>();
        auto* button = tile->object().AddComponent<Button>();
        button->targetGraphic = tile;
        // The height is the tile's less the name's strip; the width follows the picture.
        RawImage* picture = Picture(tile->object(), "Picture", AspectMode::HeightControlsWidth);
        R(*picture).Stretch(8, 36, 8, 8);
        RawImage* plate = ui::CreateImage(tile->object(), "Name", Color::Clear());
        plate->raycastTarget = false;
        UiRect& rect = R(*plate);
        rect.SetAnchors({0, 0}, {1, 0});
        rect.pivot = {0.5f, 0};
        rect.sizeDelta = {-16, 32};
        rect.anchoredPosition = {0, 4};
        Label(plate->object(), "Text", "", 14, kNavy, true, TextAlign::MiddleCenter);
        R(*plate->object().GetChild(0)).Stretch();
        plate->object().SetActive(false);
        ui->CategoriesPageItem = &tile->object();
    }

    // Watches-list row: picture button (child 0: picture, shade, badge), info (child 1: name,
    // description, a spacer, price), the favourite toggle and the "Try on" button.
    {
        RawImage* row = ui::CreateImage(*templates, "WatchesListPageItem", kWhite);
        SceneObject& item = row->object();
        R(item).sizeDelta = {0, 150};
        item.AddComponent<LayoutSizeHint>()->preferredHeight = 150; // the list's column sizes its rows
        RawImage* pictureArea = ui::CreateImage(item, "PictureButton", kSection);
        pictureArea->cornerRadius = 10;
        UiRect& area = R(*pictureArea);
        area.anchorMin = area.anchorMax = area.pivot = {0, 0.5f};
        area.anchoredPosition = {16, 0};
        area.sizeDelta = {130, 130};
        pictureArea->object().AddComponent<RectClip>();
        auto* pictureButton = pictureArea->object().AddComponent<Button>();
        pictureButton->targetGraphic = pictureArea;
        Picture(pictureArea->object(), "Picture", AspectMode::FitInParent);
        RawImage* shade = ui::CreateImage(pictureArea->object(), "Shade", Color{1, 1, 1, 0.0f});
        shade->raycastTarget = false;
        R(*shade).Stretch();
        shade->object().SetActive(false);
        RawImage* badge = Icon(pictureArea->object(), "Badge", icons::Catalogue(kNavy), 16);
        R(*badge).Place({1, 0}, {-6, 6}, {16, 16});
        badge->object().SetActive(false);

        SceneObject* info = Rect(item, "Info");
        R(*info).Stretch(160, 12, 56, 12); // clear of the favourite toggle at the top right
        auto* column = info->AddComponent<VerticalLayoutGroup>();
        column->spacing = 4;
        column->childControlWidth = column->childControlHeight = true;
        column->childForceExpandWidth = true;
        TextLabel* name = Label(*info, "Name", "", 18, kNavy, true);
        name->maxLines = 1;
        TextLabel* description = Label(*info, "Description", "", 14, kSecondary);
        description->maxLines = 2;
        SceneObject* spacer = Rect(*info, "Spacer");
        spacer->AddComponent<LayoutSizeHint>()->flexibleHeight = 1;
        Label(*info, "Price", "", 14, kNavy, true);
        info->SetActive(false);

        Toggle* favorite = HeartToggle(item, "Favorite");
        UiRect& favoriteRect = R(*favorite);
        favoriteRect.anchorMin = favoriteRect.anchorMax = favoriteRect.pivot = {1, 1};
        favoriteRect.anchoredPosition = {-12, -12};
        favoriteRect.sizeDelta = {32, 32};

        Button* tryOn = ui::CreateButton(item, "TryOn", "Try on");
        UiRect& tryRect = R(*tryOn);
        tryRect.anchorMin = tryRect.anchorMax = tryRect.pivot = {1, 0};
        tryRect.anchoredPosition = {-16, 14};
        tryRect.sizeDelta = {96, 34};

        RawImage* spinner = ui::CreateImage(pictureArea->object(), "Loader", kWhite);
        spinner->raycastTarget = false;
        spinner->cornerRadius = 10;
        R(*spinner).sizeDelta = {20, 20};
        spinner->object().AddComponent<AnimationStateMachine>(loaderAnimator);
        spinner->object().SetActive(false);

        RawImage* separator = ui::CreateImage(item, "Separator", kLine);
        UiRect& line = R(*separator);
        line.SetAnchors({0, 0}, {1, 0});
        line.pivot = {0.5f, 0};
        line.sizeDelta = {-32, 1};

        auto* properties = item.AddComponent<WatcheProperties>();
        properties->loader = &spinner->object();
        properties->tryWatche = tryOn;
        ui->WatchesListPageItem = &item;
    }

    // Watch page info row: label (child 0), value (child 1).
    {
        SceneObject* row = Rect(*templates, "WatchInfoItemTemplate");
        R(*row).sizeDelta = {0, 36};
        TextLabel* label = Label(*row, "Label", "", 14, kSecondary, false, TextAlign::MiddleLeft);
        R(*label).SetAnchors({0, 0}, {0.45f, 1});
        R(*label).sizeDelta = {0, 0};
        TextLabel* value = Label(*row, "Value", "", 14, kNavy, true, TextAlign::MiddleRight);
        R(*value).SetAnchors({0.45f, 0}, {1, 1});
        R(*value).sizeDelta = {0, 0};
        RawImage* separator = ui::CreateImage(*row, "Separator", kLine);
        R(*separator).SetAnchors({0, 0}, {1, 0});
        R(*separator).pivot = {0.5f, 0};
        R(*separator).sizeDelta = {0, 1};
        watchPage->WatchInfoItemTemplate = row;
    }

    // Favorites and orders rows of the profile page: a button on the row; child 0 holds the
    // picture (child 0), the info (child 1: name, price) and the favorite toggle (child 2), the
    // last two shown once the picture is in.
    {
        RawImage* row = ui::CreateImage(*templates, "FavoritesAndOrdersItemTemplate", kWhite);
        R(*row).sizeDelta = {0, 104};
        row->object().AddComponent<LayoutSizeHint>()->preferredHeight = 104;
        auto* button = row->object().AddComponent<Button>();
        button->targetGraphic = row;
        button->colors.normalColor = kWhite;
        SceneObject* content = Rect(row->object(), "Content");
        R(*content).Stretch();
        // The height is fixed and the picture's proportions give the width, so it stays at the
        // row's left edge whatever its shape.
        RawImage* picture = Picture(*content, "Picture", AspectMode::HeightControlsWidth);
        R(*picture).Place({0, 0.5f}, {16, 0}, {80, 80});
        SceneObject* info = Rect(*content, "Info");
        R(*info).Stretch(112, 16, 64, 16);
        auto* column = info->AddComponent<VerticalLayoutGroup>();
        column->spacing = 4;
        column->childControlWidth = column->childControlHeight = true;
        column->childForceExpandWidth = true;
        Label(*info, "Name", "", 16, kNavy, true)->maxLines = 2;
        Label(*info, "Price", "", 14, kSecondary);
        info->SetActive(false);
        Toggle* favorite = HeartToggle(*content, "Favorite");
        UiRect& favoriteRect = R(*favorite);
        favoriteRect.anchorMin = favoriteRect.anchorMax = favoriteRect.pivot = {1, 0.5f};
        favoriteRect.anchoredPosition = {-16, 0};
        favoriteRect.sizeDelta = {32, 32};
        favorite->object().SetActive(false);
        RawImage* separator = ui::CreateImage(row->object(), "Separator", kLine);
        R(*separator).SetAnchors({0, 0}, {1, 0});
        R(*separator).pivot = {0.5f, 0};
        R(*separator).sizeDelta = {-32, 1};
        ui->FavoritesAndOrdersItemTemplate = &row->object();
    }
}

void Scene::BuildHome(SceneObject& root)
{
    SceneObject* home = Page(root, "HomeObject", true);
    PageTitle(*home, "Velmoro");
    ScrollView* feed = ui::CreateScrollView(*home, "Feed", true, 16);
    R(*feed).Stretch(0, 0, 0, 72);
    SceneObject& content = ContentOf(*feed);
    Need(content.GetComponent<VerticalLayoutGroup>()).padding = {16, 16, 4, 24};
    content.SetName("HomeItemContent");
    ui->HomeItemContent = &content;

    RawImage* loader = ui::CreateImage(*home, "Loader", kNavy);
    loader->cornerRadius = 14;
    loader->raycastTarget = false;
    R(*loader).sizeDelta = {28, 28};
    loader->object().AddComponent<AnimationStateMachine>(loaderAnimator);
    loader->object().SetActive(false);
    requests->loader = &loader->object();
    ui->HomeObject = home;
}

void Scene::BuildCatalogue(SceneObject& root)
{
    SceneObject* page = Page(root, "CategoriesPage", true);
    page->AddComponent<RectClip>();
    PageTitle(*page, "Catalogue");

    // Tab header: three tab controls and the sliding underline.
    SceneObject* header = Rect(*page, "CategoryContent");
    TopBar(*header, 44, 64);
    const char* tabs[] = {"Categories", "Shops", "Brands"};
    for (int i = 0; i < 3; ++i) {
        Button* tab = ui::CreateButton(*header, tabs[i], tabs[i], Color::Clear(), kNavy);
        UiRect& rect = R(*tab);
        rect.SetAnchors({static_cast<float>(i) / 3.0f, 0}, {static_cast<float>(i + 1) / 3.0f, 1});
        rect.sizeDelta = {0, 0};
        tab->colors.normalColor = Color::Clear();
        std::string name = tabs[i];
        Ref<UiController> controller(ui);
        tab->onClick.AddSceneListener([controller, name] {
            if (UiController* screens = controller.get())
                screens->ChangeCategory(name);
        });
    }
    RawImage* underline = ui::CreateImage(*header, "Underline", kNavy);
    UiRect& line = R(*underline);
    line.anchorMin = line.anchorMax = {0.5f, 0};
    line.pivot = {0.5f, 0};
    line.sizeDelta = {kWidth / 3 - 32, 3};
    line.anchoredPosition = {kWidth / 3, 0};
    header->AddComponent<AnimationStateMachine>(MakeTabAnimator("Underline", kWidth / 3, -kWidth / 3));
    ui->CategoryContent = header;

    InputField* search = ui::CreateInputField(*page, "SearchInputFild", "Search watches");
    TopBar(search->object(), 44, 116);
    R(*search).sizeDelta = {-32, 44};
    ui->SearchInputFild = search;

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
    SceneObject* contents[3] = {};
    for (int i = 0; i < 3; ++i) {
        ScrollView* grid = GridScroll(*row, std::string(tabs[i]) + "Scroll", i == 0 ? 190.0f : kSquareTile);
        UiRect& rect = R(*grid);
        rect.SetAnchors({static_cast<float>(i) / 3.0f, 0}, {static_cast<float>(i + 1) / 3.0f, 1});
        rect.sizeDelta = {0, 0};
        grid->object().AddComponent<PaginationScrollController>();
        contents[i] = &ContentOf(*grid);
    }
    contents[0]->SetName("CategoriesPageContent");
    contents[1]->SetName("ShopPageContent");
    contents[2]->SetName("BrandPageContent");
    row->AddComponent<AnimationStateMachine>(MakeTabAnimator("", -kWidth, 0));
    ui->CategoryItemsContent = row;
    ui->CategoriesPageContent = contents[0];
    ui->ShopPageContent = contents[1];
    ui->BrandPageContent = contents[2];

    // The watches list, sliding in over the tabs.
    RawImage* list = ui::CreateImage(*page, "WatchesList", kWhite);
    R(*list).Stretch();
    R(*list).anchoredPosition = {kWidth, 0};
    SceneObject* bar = Rect(list->object(), "TitleBar");
    TopBar(*bar, 56, 8);
    Button* back = IconButton(*bar, "WatchesListBackButton", icons::BackArrow(kNavy));
    R(*back).Place({0, 0.5f}, {8, 0}, {44, 44});
    TextLabel* title = Label(*bar, "WatchesListNameText", "", 22, kNavy, true, TextAlign::MiddleLeft);
    R(*title).Stretch(60, 0, 16, 0);
    title->maxLines = 1;
    ScrollView* watches = ui::CreateScrollView(list->object(), "WatchesScroll", true, 0);
    R(*watches).Stretch(0, 0, 0, 64);
    watches->object().AddComponent<PaginationScrollController>();
    ContentOf(*watches).SetName("WatchesListPage");
    ui->WatchesListPage = &ContentOf(*watches);
    ui->WatchesListNameText = title;
    ui->WatchesListBackButton = back;

    auto* switcher = page->AddComponent<AnimationStateMachine>(MakeWatchesListSwitcher());
    ui->CategoryWatchesListSwitcherAnimator = switcher;
    ui->CategoriesPage = page;
    page->SetActive(false);
}

void Scene::BuildProfile(SceneObject& root)
{
    SceneObject* profile = Page(root, "ProfilePgae", true);
    PageTitle(*profile, "Profile");

    auto form = [&](const std::string& name, const std::string& heading) {
        RawImage* card = ui::CreateImage(*profile, name, kSection);
        card->cornerRadius = 12;
        TopBar(card->object(), 0, 72);
        R(*card).sizeDelta = {-32, 0};
        auto* column = card->object().AddComponent<VerticalLayoutGroup>();
        column->padding = {16, 16, 16, 16};
        column->spacing = 12;
        column->childControlWidth = column->childControlHeight = true;
        column->childForceExpandWidth = true;
        card->object().AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
        Label(card->object(), "Heading", heading, 20, kNavy, true);
        return &card->object();
    };
    auto field = [](SceneObject& card, const std::string& name, const std::string& hint, bool secret) {
        InputField* input = ui::CreateInputField(card, name, hint,
                                                 secret ? InputField::ContentType::Password : InputField::ContentType::Standard);
        input->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
        return input;
    };
    auto primary = [](SceneObject& card, const std::string& name, const std::string& caption) {
        Button* button = ui::CreateButton(card, name, caption);
        button->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
        return button;
    };
    auto link = [](SceneObject& card, const std::string& name, const std::string& caption) {
        Button* button = ui::CreateButton(card, name, caption, Color::Clear(), kNavy);
        button->colors.normalColor = Color::Clear();
        button->object().AddComponent<LayoutSizeHint>()->preferredHeight = 32;
        return button;
    };

    SceneObject* signIn = form("SignInPage", "Log in");
    ui->l_email = field(*signIn, "l_email", "E-mail", false);
    ui->l_password = field(*signIn, "l_password", "Password", true);
    primary(*signIn, "LogInButton", "Log in");
    Button* toSignUp = link(*signIn, "ToSignUp", "No account yet? Sign up");

    SceneObject* signUp = form("SignUpPage", "Sign up");
    ui->r_FullName = field(*signUp, "r_FullName", "Full name", false);
    ui->r_email = field(*signUp, "r_email", "E-mail", false);
    ui->r_password = field(*signUp, "r_password", "Password", true);
    ui->r_cpassword = field(*signUp, "r_cpassword", "Repeat the password", true);
    primary(*signUp, "SignUpButton", "Sign up");
    Button* toSignIn = link(*signUp, "ToSignIn", "Have an account? Log in");
    signUp->SetActive(false);

    Ref<SceneObject> signInRef(signIn), signUpRef(signUp);
    toSignUp->onClick.AddSceneListener([signInRef, signUpRef] {
        if (signInRef.get())
            signInRef->SetActive(false);
        if (signUpRef.get())
            signUpRef->SetActive(true);
    });
    toSignIn->onClick.AddSceneListener([signInRef, signUpRef] {
        if (signUpRef.get())
            signUpRef->SetActive(false);
        if (signInRef.get())
            signInRef->SetActive(true);
    });

    // The profile view: name and e-mail, the favorites and orders tabs with their lists.
    SceneObject* main = Rect(*profile, "ProfileMainPage");
    R(*main).Stretch(0, 0, 0, 72);
    TextLabel* userName = Label(*main, "UserName", "", 20, kNavy, true, TextAlign::MiddleLeft);
    TopBar(userName->object(), 28, 0);
    R(*userName).sizeDelta = {-32, 28};
    TextLabel* userEmail = Label(*main, "UserEmail", "", 14, kSecondary, false, TextAlign::MiddleLeft);
    TopBar(userEmail->object(), 22, 30);
    R(*userEmail).sizeDelta = {-32, 22};
    SceneObject* switcher = Rect(*main, "FavoritesOrdersController");
    TopBar(*switcher, 44, 64);
    const std::pair<const char*, const char*> sides[] = {{"Favorites", "favorites"}, {"Orders", "orders"}};
    for (int i = 0; i < 2; ++i) {
        Button* tab = ui::CreateButton(*switcher, sides[i].first, sides[i].first, Color::Clear(), kNavy);
        R(*tab).SetAnchors({0.5f * static_cast<float>(i), 0}, {0.5f * static_cast<float>(i + 1), 1});
        R(*tab).sizeDelta = {0, 0};
        tab->colors.normalColor = Color::Clear();
        std::string goTo = sides[i].second;
        Ref<UiController> controller(ui);
        tab->onClick.AddSceneListener([controller, goTo] {
            if (UiController* screens = controller.get())
                screens->ChangeFavoritesOrdersState(goTo);
        });
    }
    RawImage* underline = ui::CreateImage(*switcher, "Underline", kNavy);
    R(*underline).anchorMin = R(*underline).anchorMax = {0.5f, 0};
    R(*underline).pivot = {0.5f, 0};
    R(*underline).sizeDelta = {kWidth / 2 - 48, 3};
    R(*underline).anchoredPosition = {-kWidth / 4, 0};
    switcher->AddComponent<AnimationStateMachine>(MakeFavoritesOrdersSwitcher());
    ScrollView* favorites = ui::CreateScrollView(*main, "FavoritesConentScroll", true, 0);
    R(*favorites).Stretch(0, 56, 0, 116);
    ScrollView* orders = ui::CreateScrollView(*main, "OrdersContentScroll", true, 0);
    R(*orders).Stretch(0, 56, 0, 116);
    orders->object().SetActive(false);
    Button* logOut = ui::CreateButton(*main, "LogOutButton", "Log out", kWhite, kNavy);
    R(*logOut).Place({0.5f, 0}, {0, 8}, {200, 40});
    Need(logOut->object().GetComponent<RawImage>()).outlineWidth = 2;
    Need(logOut->object().GetComponent<RawImage>()).color = kNavy;
    main->SetActive(false);

    ui->ProfilePgae = profile;
    ui->SignInPage = signIn;
    ui->SignUpPage = signUp;
    ui->ProfileMainPage = main;
    ui->FavoritesOrdersController = switcher;
    ui->FavoritesConentScroll = &favorites->object();
    ui->OrdersContentScroll = &orders->object();
    ui->UserName = userName;
    ui->UserEmail = userEmail;
    profile->SetActive(false);
}

void Scene::BuildSettings(SceneObject& root)
{
    SceneObject* settings = Page(root, "SettingsPage", true);
    PageTitle(*settings, "Settings");
    SceneObject* list = Rect(*settings, "List");
    TopBar(*list, 0, 72);
    R(*list).sizeDelta = {-32, 0};
    auto* column = list->AddComponent<VerticalLayoutGroup>();
    column->spacing = 8;
    column->childControlWidth = column->childControlHeight = true;
    column->childForceExpandWidth = true;
    list->AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    Button* help = ui::CreateButton(*list, "ShowHelp", "Show the help again", kSection, kNavy);
    help->object().AddComponent<LayoutSizeHint>()->preferredHeight = 48;
    Ref<UiController> controller(ui);
    help->onClick.AddSceneListener([controller] {
        UiController* screens = controller.get();
        if (!screens)
            return;
        if (SceneObject* panel = screens->settingsPanel.get())
            panel->SetActive(true);
        if (SceneObject* pager = screens->helpPanel.get()) {
            pager->SetActive(false);
            pager->SetActive(true);
        }
    });
    Label(*list, "ServiceAddress", "Service: " + requests->ip, 14, kSecondary);
    Label(*list, "Version", std::string("Version ") + VELMORO_VERSION, 14, kSecondary);
    ui->SettingsPage = settings;
    settings->SetActive(false);
}

void Scene::BuildWatchPage()
{
    RawImage* page = ui::CreateImage(*canvas, "WatchPage", kWhite);
    R(*page).Stretch();
    SceneObject& root = page->object();

    // Child 0: the back control, top left. The screen controller wires it through this index.
    Button* back = IconButton(root, "BackButton", icons::BackArrow(kNavy));
    R(*back).Place({0, 1}, {8, -14}, {44, 44});

    RawImage* preview = ui::CreateImage(root, "Preview", kSection);
    TopBar(preview->object(), 932 * 0.4f, 64);
    R(*preview).sizeDelta = {-32, 932 * 0.4f};
    preview->cornerRadius = 16;
    RawImage* stage = Icon(preview->object(), "Stage", icons::HelpWatch(kNavy), 160);
    (void)stage;

    SceneObject* progress = Rect(preview->object(), "DownloadProgressInWatchPage");
    R(*progress).Place({0.5f, 0}, {0, 16}, {220, 28});
    RawImage* track = ui::CreateImage(*progress, "Track", kLine);
    track->cornerRadius = 3;
    R(*track).Place({0.5f, 0.5f}, {-30, 0}, {160, 6});
    auto* fillObject = Rect(*progress, "Fill");
    R(*fillObject).Place({0.5f, 0.5f}, {-30, 0}, {160, 6});
    auto* fill = fillObject->AddComponent<FilledImage>();
    fill->color = kNavy;
    fill->fillMethod = FillMethod::Horizontal;
    fill->cornerRadius = 3;
    TextLabel* percent = Label(*progress, "Percent", "0%", 14, kNavy, true, TextAlign::MiddleRight);
    R(*percent).Place({1, 0.5f}, {0, 0}, {52, 28});
    progress->SetActive(false);
    ui->DownloadProgressInWatchPage = progress;
    watchPage->DownloadProgressInWatchPage = progress;

    ScrollView* details = ui::CreateScrollView(root, "Details", true, 8);
    R(*details).Stretch(0, 84, 0, 64 + 932 * 0.4f + 8);
    SceneObject& content = ContentOf(*details);
    Need(content.GetComponent<VerticalLayoutGroup>()).padding = {16, 16, 8, 16};
    Need(content.GetComponent<VerticalLayoutGroup>()).childControlHeight = true;
    TextLabel* name = Label(content, "WatchNameText", "", 24, kNavy, true);
    TextLabel* price = Label(content, "WatchPriceText", "", 18, kNavy, false);
    TextLabel* description = Label(content, "WatchDetailsText", "", 15, kSecondary);
    SceneObject* panel = Rect(content, "WatchInfoPanelItemsContainer");
    auto* rows = panel->AddComponent<VerticalLayoutGroup>();
    rows->childControlWidth = rows->childControlHeight = true;
    rows->childForceExpandWidth = true;
    rows->padding.top = 14; // air between the description and the panel's heading
    rows->spacing = 4;
    // The panel's two fixed parts: its heading and a line under it.
    Label(*panel, "Heading", "Details", 16, kNavy, true);
    RawImage* rule = ui::CreateImage(*panel, "Rule", kLine);
    rule->object().AddComponent<LayoutSizeHint>()->preferredHeight = 1;
    for (SceneObject* row : {watchPage->WatchInfoItemTemplate.get()})
        row->AddComponent<LayoutSizeHint>()->preferredHeight = 36;

    SceneObject* buttons = Rect(root, "Buttons");
    R(*buttons).SetAnchors({0, 0}, {1, 0});
    R(*buttons).pivot = {0.5f, 0};
    R(*buttons).sizeDelta = {-32, 52};
    R(*buttons).anchoredPosition = {0, 20};
    Button* buy = ui::CreateButton(*buttons, "WatchBuyButton", "Buy", kWhite, kNavy);
    Need(buy->object().GetComponent<RawImage>()).outlineWidth = 2;
    Need(buy->object().GetComponent<RawImage>()).color = kNavy;
    R(*buy).SetAnchors({0, 0}, {0.48f, 1});
    R(*buy).sizeDelta = {0, 0};
    Button* tryOn = ui::CreateButton(*buttons, "WatchTryButton", "Try on");
    R(*tryOn).SetAnchors({0.52f, 0}, {1, 1});
    R(*tryOn).sizeDelta = {0, 0};
    tryOn->colors.disabledColor = {1, 1, 1, 0.4f};
    tryOn->SetInteractable(false);

    root.AddComponent<AnimationStateMachine>(MakeWatchPageAnimator())->SetEnabled(false);

    // Closing the page: hide it and bring the bottom menu back.
    Ref<SceneObject> pageRef(&root);
    Ref<ARcontroller> arRef(ar);
    back->onClick.AddSceneListener([pageRef, arRef] {
        if (SceneObject* shown = pageRef.get())
            shown->SetActive(false);
        if (ARcontroller* controller = arRef.get())
            if (SceneObject* menu = controller->BottomMenu.get())
                menu->SetActive(true);
    });

    watchPage->WatchPage = &root;
    watchPage->WatchNameText = name;
    watchPage->WatchPriceText = price;
    watchPage->WatchBuyButton = buy;
    watchPage->WatchTryButton = tryOn;
    watchPage->WatchDetailsText = description;
    watchPage->WatchInfoPanelItemsContainer = panel;
    watchPage->WatchesListContentView = &content;
    root.SetActive(false);
}

void Scene::BuildViewer()
{
    RawImage* viewer = ui::CreateImage(*canvas, "AR3DPage", kSection);
    R(*viewer).Stretch(0, kMenuHeight, 0, 0);
    SceneObject* holder = Rect(viewer->object(), "ARObjectParentIn3D");
    R(*holder).Stretch();
    Button* back = IconButton(viewer->object(), "BackButton", icons::BackArrow(kNavy));
    R(*back).Place({0, 1}, {8, -8}, {44, 44});
    viewer->object().SetActive(false);
    ar->AR3DPage = &viewer->object();
    ar->ARObjectParentIn3D = holder;
}

void Scene::BuildMenu()
{
    RawImage* menu = ui::CreateImage(*canvas, "BottomMenu", kWhite);
    UiRect& rect = R(*menu);
    rect.SetAnchors({0, 0}, {1, 0});
    rect.pivot = {0.5f, 0};
    rect.sizeDelta = {0, kMenuHeight};
    RawImage* line = ui::CreateImage(menu->object(), "Line", kLine);
    R(*line).SetAnchors({0, 1}, {1, 1});
    R(*line).pivot = {0.5f, 1};
    R(*line).sizeDelta = {0, 1};
    struct Entry {
        const char* name;
        const char* caption;
        TexturePtr icon;
        Ref<Button>* field;
    };
    const Entry entries[] = {{"HomeButton", "Home", icons::Home(kWhite), &ui->HomeButton},
                             {"CategoriesButton", "Catalogue", icons::Catalogue(kWhite), &ui->CategoriesButton},
                             {"ProfileButton", "Profile", icons::Profile(kWhite), &ui->ProfileButton},
                             {"SettingsButton", "Settings", icons::Settings(kWhite), &ui->SettingsButton}};
    for (int i = 0; i < 4; ++i) {
        RawImage* area = ui::CreateImage(menu->object(), entries[i].name, kWhite);
        R(*area).SetAnchors({0.25f * static_cast<float>(i), 0}, {0.25f * static_cast<float>(i + 1), 1});
        R(*area).sizeDelta = {0, -1};
        R(*area).anchoredPosition = {0, -0.5f};
        auto* button = area->object().AddComponent<Button>();
        button->targetGraphic = area;
        button->colors = i == 0 ? UiController::CurrentMenuColors() : UiController::IdleMenuColors();
        // The icon and the caption take the colour opposite to the button's own, through a
        // second tint: navy on white, white on navy (MenuTint).
        RawImage* icon = Icon(area->object(), "Icon", entries[i].icon, 24, kNavy);
        R(*icon).Place({0.5f, 1}, {0, -10}, {24, 24});
        TextLabel* caption = Label(area->object(), "Text", entries[i].caption, 11, kNavy, false, TextAlign::LowerCenter);
        R(*caption).Stretch(0, 8, 0, 0);
        auto* tint = area->object().AddComponent<MenuTint>();
        tint->button = button;
        tint->icon = icon;
        tint->caption = caption;
        Ref<UiController> controller(ui);
        Ref<Button> self(button);
        button->onClick.AddSceneListener([controller, self] {
            if (UiController* screens = controller.get())
                if (Button* pressed = self.get())
                    screens->MenuButtonController(*pressed);
        });
        *entries[i].field = button;
    }
    ui->bottomPanel = &menu->object();
    ar->BottomMenu = &menu->object();
}

void Scene::BuildHelp()
{
    RawImage* overlay = ui::CreateImage(*canvas, "settingsPanel", kWhite);
    R(*overlay).Stretch();
    SceneObject* panel = Rect(overlay->object(), "helpPanel");
    R(*panel).Stretch();

    ScrollView* pager = ui::CreateScrollView(*panel, "Pages", false, 0);
    R(*pager).Stretch(0, 200, 0, 80);
    pager->inertia = false;
    SceneObject& content = ContentOf(*pager);
    const TexturePtr pictures[] = {icons::HelpBrowse(kNavy), icons::HelpWatch(kNavy), icons::HelpTry(kNavy)};
    for (int i = 0; i < 3; ++i) {
        SceneObject* helpPage = Rect(content, "Page" + std::to_string(i));
        helpPage->AddComponent<LayoutSizeHint>()->preferredWidth = kWidth;
        Icon(*helpPage, "Picture", pictures[i], 200, kWhite);
    }
    auto* turner = pager->object().AddComponent<ScrollPageturner>();

    SceneObject* texts = Rect(*panel, "HelpTexts");
    R(*texts).Place({0.5f, 0}, {0, 120}, {kWidth - 64, 72});
    const char* sentences[] = {"Browse the catalogue by category, shop or brand.",
                               "Open a watch to see its details and where to buy it.",
                               "Try a watch on your wrist in 3D and augmented reality."};
    for (int i = 0; i < 3; ++i) {
        TextLabel* text = Label(*texts, "Text" + std::to_string(i), sentences[i], 18, kNavy, true, TextAlign::MiddleCenter);
        R(*text).Stretch();
        text->object().SetActive(i == 0);
    }
    SceneObject* dots = Rect(*panel, "Dotes");
    R(*dots).Place({0.5f, 0}, {0, 92}, {72, 12});
    for (int i = 0; i < 3; ++i) {
        RawImage* dot = ui::CreateImage(*dots, "Dot" + std::to_string(i), kLine);
        dot->cornerRadius = 5;
        dot->raycastTarget = false;
        R(*dot).Place({0, 0.5f}, {static_cast<float>(i) * 30.0f + 1.0f, 0}, {10, 10});
    }
    RawImage* highlight = ui::CreateImage(*dots->GetChild(0), "dote", kNavy);
    highlight->cornerRadius = 5;
    highlight->raycastTarget = false;
    R(*highlight).sizeDelta = {10, 10};
    turner->Dotes = dots;
    turner->dote = &highlight->object();
    turner->HelpTexts = texts;

    Button* skip = ui::CreateButton(overlay->object(), "helpSkipButton", "Skip");
    R(*skip).Place({0.5f, 0}, {0, 24}, {200, 48});
    // The skip control also brings the bottom menu back.
    Ref<UiController> controller(ui);
    skip->onClick.AddSceneListener([controller] {
        if (UiController* screens = controller.get())
            if (SceneObject* menu = screens->bottomPanel.get())
                menu->SetActive(true);
    });

    ui->settingsPanel = &overlay->object();
    ui->helpPanel = panel;
    ui->helpSkipButton = skip;
    overlay->object().SetActive(false);
}

void Scene::BuildPopUp()
{
    RawImage* dim = ui::CreateImage(*canvas, "PopUpObject", Color{0.1f, 0.11f, 0.18f, 0.55f});
    R(*dim).Stretch();
    RawImage* card = ui::CreateImage(dim->object(), "Card", kWhite);
    card->cornerRadius = 16;
    R(*card).sizeDelta = {kWidth - 64, 0};
    auto* column = card->object().AddComponent<VerticalLayoutGroup>();
    column->padding = {24, 24, 28, 24};
    column->spacing = 16;
    column->childAlignment = TextAlign::UpperCenter;
    column->childControlWidth = false;
    column->childControlHeight = true;
    card->object().AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    RawImage* picture = ui::CreateImage(card->object(), "PopUpImage", kWhite);
    picture->raycastTarget = false;
    // The column sets its children's heights: the picture's is its native one (the pop-up's
    // pictures are drawn at 128 px, and the pop-up sets its native size when it shows one).
    picture->object().AddComponent<LayoutSizeHint>()->preferredHeight = 128;
    TextLabel* text = Label(card->object(), "PopUpText", "", 16, kNavy, false, TextAlign::UpperCenter);
    R(*text).sizeDelta = {kWidth - 112, 0};
    Button* button = ui::CreateButton(card->object(), "PopUpButton", "Ok");
    R(*button).sizeDelta = {220, 48};
    button->object().AddComponent<LayoutSizeHint>()->preferredHeight = 48;
    Button* close = IconButton(card->object(), "PopUpCloseButton", icons::Close(kNavy));
    close->object().AddComponent<LayoutSizeHint>()->ignoreLayout = true;
    R(*close).Place({1, 1}, {-8, -8}, {44, 44});
    Ref<WarningController> warningRef(warning);
    close->onClick.AddSceneListener([warningRef] {
        if (WarningController* pop = warningRef.get())
            pop->ClosePopUp();
    });
    close->object().SetActive(false);

    warning->PopUpText = text;
    warning->PopUpButton = button;
    warning->PopUpObject = &dim->object();
    warning->PopUpCloseButton = &close->object();
    warning->PopUpImage = picture;
    warning->noInternetConnection = icons::NoConnection(kNavy);
    dim->object().SetActive(false);
}

// The account side's wiring: the forms' and the log-out buttons, the profile's two lists with
// their empty-list placeholders (child 0 of each list's viewport, the rows' container child 1),
// the tabs that show one list or the other, and the favorites store's references.
void Scene::WireAccount()
{
    Ref<ProfilController> accountRef(account);
    auto wire = [&](const Ref<SceneObject>& page, const char* name, void (ProfilController::*operation)()) {
        SceneObject* object = page.get() ? page->Find(name) : nullptr;
        if (Button* button = object ? object->GetComponent<Button>() : nullptr)
            button->onClick.AddSceneListener([accountRef, operation] {
                if (ProfilController* controller = accountRef.get())
                    (controller->*operation)();
            });
    };
    wire(ui->SignInPage, "LogInButton", &ProfilController::LogIn);
    wire(ui->SignUpPage, "SignUpButton", &ProfilController::SignUp);
    wire(ui->ProfileMainPage, "LogOutButton", &ProfilController::LogOut);

    auto placeholder = [&](SceneObject& scroll, TexturePtr picture, const std::string& line) {
        SceneObject* viewport = scroll.GetChild(0);
        SceneObject* empty = Rect(*viewport, "Placeholder");
        R(*empty).Stretch();
        RawImage* icon = Icon(*empty, "Icon", std::move(picture), 48);
        R(*icon).Place({0.5f, 1}, {0, -48}, {48, 48});
        TextLabel* text = Label(*empty, "Text", line, 15, kSecondary, false, TextAlign::UpperCenter);
        R(*text).SetAnchors({0, 1}, {1, 1});
        R(*text).pivot = {0.5f, 1};
        R(*text).anchoredPosition = {0, -112};
        R(*text).sizeDelta = {-64, 48};
        empty->SetAsFirstSibling();
        return viewport;
    };
    SceneObject* favoritesScroll = ui->FavoritesConentScroll.get();
    SceneObject* ordersScroll = ui->OrdersContentScroll.get();
    ui->FavoritesConentScroll =
        placeholder(*favoritesScroll, icons::Heart(kLine), "No favorites yet. Tap the heart of a watch to keep it here.");
    ui->OrdersContentScroll = placeholder(*ordersScroll, icons::Bag(kLine), "No orders yet.");
    favoritesStore->FavoritesConentScroll = ui->FavoritesConentScroll;
    favoritesStore->FavoritesAndOrdersItemTemplate = ui->FavoritesAndOrdersItemTemplate;
    favoritesStore->logInTexture = icons::LogIn(kNavy);

    Ref<SceneObject> favoritesRef(favoritesScroll), ordersRef(ordersScroll);
    const std::pair<const char*, bool> tabs[] = {{"Favorites", false}, {"Orders", true}};
    for (const auto& [name, orders] : tabs) {
        SceneObject* tab = ui->FavoritesOrdersController->Find(name);
        if (Button* button = tab ? tab->GetComponent<Button>() : nullptr)
            button->onClick.AddSceneListener([favoritesRef, ordersRef, showOrders = orders] {
                if (SceneObject* list = favoritesRef.get())
                    list->SetActive(!showOrders);
                if (SceneObject* list = ordersRef.get())
                    list->SetActive(showOrders);
            });
    }
}

void Scene::Build()
{
    canvas = ui::CreateCanvas(engine, "Canvas");
    SceneObject* controllers = engine.CreateObject("Controllers");
    requests = controllers->AddComponent<RequestController>();
    ui = controllers->AddComponent<UiController>();
    warning = controllers->AddComponent<WarningController>();
    watchPage = controllers->AddComponent<WatchesPageInfo>();
    controllers->AddComponent<PaginationController>();
    ar = controllers->AddComponent<ARcontroller>();
    account = controllers->AddComponent<ProfilController>();
    favoritesStore = controllers->AddComponent<Favorites>();
    controllers->AddComponent<FavoritesRequestController>();
    engine.CreateObject("DeepLinkController")->AddComponent<DeepLinkController>();
    ui->imageLoaderAnimator = loaderAnimator;

    BuildTemplates();
    RawImage* background = ui::CreateImage(*canvas, "UIBackground", kWhite);
    R(*background).Stretch();
    ar->UIBackground = &background->object();
    BuildHome(background->object());
    BuildCatalogue(background->object());
    BuildProfile(background->object());
    BuildSettings(background->object());
    BuildViewer();
    BuildMenu();
    BuildWatchPage();
    BuildHelp();
    BuildPopUp();
    WireAccount();
}

} // namespace

void BuildVelmoroScene(Engine& engine)
{
    Scene scene{engine};
    scene.Build();
}

} // namespace velmoro
