// The item templates: the feed card, the catalogue's tiles, the watches-list row, the watch
// page's info row and the profile's favorites and orders row. The screens copy them into their
// lists and read their parts by the child indices given here.

#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectClip.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"

namespace velmoro::scene {

namespace {

// Home feed card: picture (child 0), the two titles (children 1 and 2), the loader.
void BuildHomeItem(ItemTemplates& parts, const AnimationControllerPtr& loader)
{
    RawImage* card = ui::CreateImage(*parts.holder, "HomeItemTemplate", theme::kSection);
    card->cornerRadius = theme::kCornerRadius;
    SceneObject& item = card->object();
    R(item).sizeDelta = {0, 224};
    item.AddComponent<LayoutSizeHint>()->preferredHeight = 224; // 16:9 across the feed
    item.AddComponent<RectClip>();
    auto* button = item.AddComponent<Button>();
    button->targetGraphic = card;
    Picture(item, "Picture", AspectMode::EnvelopeParent, loader)->cornerRadius = theme::kCornerRadius;
    for (const bool left : {true, false}) {
        RawImage* plate = ui::CreateImage(item, left ? "LeftTittle" : "RightTittle", theme::kTitlePlate);
        plate->cornerRadius = 8;
        plate->raycastTarget = false;
        UiRect& rect = R(*plate);
        rect.anchorMin = rect.anchorMax = rect.pivot = {left ? 0.0f : 1.0f, 0.0f};
        rect.anchoredPosition = {left ? theme::kGap : -theme::kGap, theme::kGap};
        rect.sizeDelta = {220, 40};
        auto* row = plate->object().AddComponent<HorizontalLayoutGroup>();
        row->padding = {12, 12, 8, 8};
        row->childControlWidth = row->childControlHeight = true;
        plate->object().AddComponent<ContentSizeFitter>(FitMode::PreferredSize, FitMode::PreferredSize);
        Label(plate->object(), "Text", "", theme::kItemTitleSize, theme::kBackground, true, TextAlign::MiddleLeft)
            ->wrap = false;
        plate->object().SetActive(false);
        (left ? parts.homeLeftTitle : parts.homeRightTitle) = &plate->object();
    }
    parts.homeLoader = &Spinner(item, theme::kBackground, 24, loader)->object();
    parts.homeItem = &item;
}

// Brand and shop tile: a picture only. The tile's own image is the first raw image in the item,
// so it is the picture: square, as the shop and brand marks are, in square cells.
void BuildShopOrBrandTile(ItemTemplates& parts, const AnimationControllerPtr& loader)
{
    RawImage* tile = ui::CreateImage(*parts.holder, "ShopOrBrandPageItem", theme::kPlaceholder);
    tile->cornerRadius = theme::kCornerRadius;
    tile->object().AddComponent<AnimationStateMachine>(loader);
    auto* button = tile->object().AddComponent<Button>();
    button->targetGraphic = tile;
    // A picture only: a screen reader hears the shop's or brand's name, which the tile is given
    // with its record.
    tile->object().AddComponent<Accessible>();
    parts.shopOrBrandTile = &tile->object();
}

// Category tile: picture (child 0), the name (child 1) under it.
void BuildCategoryTile(ItemTemplates& parts, const AnimationControllerPtr& loader)
{
    RawImage* tile = ui::CreateImage(*parts.holder, "CategoriesPageItem", theme::kSection);
    tile->cornerRadius = theme::kCornerRadius;
    tile->object().AddComponent<RectClip>();
    auto* button = tile->object().AddComponent<Button>();
    button->targetGraphic = tile;
    // The height is the tile's less the name's strip; the width follows the picture.
    RawImage* picture = Picture(tile->object(), "Picture", AspectMode::HeightControlsWidth, loader);
    R(*picture).Stretch(8, 36, 8, 8);
    RawImage* plate = ui::CreateImage(tile->object(), "Name", Color::Clear());
    plate->raycastTarget = false;
    UiRect& rect = R(*plate);
    rect.SetAnchors({0, 0}, {1, 0});
    rect.pivot = {0.5f, 0};
    rect.sizeDelta = {-16, 32};
    rect.anchoredPosition = {0, 4};
    TextLabel* name =
        Label(plate->object(), "Text", "", theme::kCaptionSize, theme::kAccent, true, TextAlign::MiddleCenter);
    R(*name).Stretch();
    plate->object().SetActive(false);
    parts.categoryTile = &tile->object();
}

// Watches-list row: picture button (child 0: picture, shade, badge), info (child 1: name,
// description, a spacer, price), the favourite toggle and the "Try on" button.
void BuildWatchesRow(ItemTemplates& parts, const AnimationControllerPtr& loader)
{
    RawImage* row = ui::CreateImage(*parts.holder, "WatchesListPageItem", theme::kBackground);
    SceneObject& item = row->object();
    R(item).sizeDelta = {0, 150};
    item.AddComponent<LayoutSizeHint>()->preferredHeight = 150; // the list's column sizes its rows
    // The whole row opens its watch; the picture, the heart and "Try on" take their own taps.
    item.AddComponent<Button>()->targetGraphic = row;
    RawImage* pictureArea = ui::CreateImage(item, "PictureButton", theme::kSection);
    pictureArea->cornerRadius = 10;
    UiRect& area = R(*pictureArea);
    area.anchorMin = area.anchorMax = area.pivot = {0, 0.5f};
    area.anchoredPosition = {theme::kMargin, 0};
    area.sizeDelta = {130, 130};
    pictureArea->object().AddComponent<RectClip>();
    auto* pictureButton = pictureArea->object().AddComponent<Button>();
    pictureButton->targetGraphic = pictureArea;
    pictureArea->object().AddComponent<Accessible>("Show the watch");
    Picture(pictureArea->object(), "Picture", AspectMode::FitInParent, loader);
    RawImage* shade = ui::CreateImage(pictureArea->object(), "Shade", Color{1, 1, 1, 0.0f});
    shade->raycastTarget = false;
    R(*shade).Stretch();
    shade->object().SetActive(false);
    RawImage* badge = Icon(pictureArea->object(), "Badge", icons::Catalogue(theme::kAccent), 16);
    R(*badge).Place({1, 0}, {-6, 6}, {16, 16});
    badge->object().SetActive(false);

    SceneObject* info = Rect(item, "Info");
    R(*info).Stretch(160, 12, 56, 12); // clear of the favourite toggle at the top right
    auto* column = info->AddComponent<VerticalLayoutGroup>();
    column->spacing = 4;
    column->childControlWidth = column->childControlHeight = true;
    column->childForceExpandWidth = true;
    Label(*info, "Name", "", theme::kItemTitleSize, theme::kAccent, true)->maxLines = 1;
    Label(*info, "Description", "", theme::kCaptionSize, theme::kSecondaryText)->maxLines = 2;
    Rect(*info, "Spacer")->AddComponent<LayoutSizeHint>()->flexibleHeight = 1;
    Label(*info, "Price", "", theme::kCaptionSize, theme::kAccent, true);
    info->SetActive(false);

    Toggle* favorite = HeartToggle(item, "Favorite");
    UiRect& favoriteRect = R(*favorite);
    favoriteRect.anchorMin = favoriteRect.anchorMax = favoriteRect.pivot = {1, 1};
    favoriteRect.anchoredPosition = {-theme::kGap, -theme::kGap};
    favoriteRect.sizeDelta = {32, 32};

    Button* tryOn = ui::CreateButton(item, "TryOn", "Try on");
    UiRect& tryRect = R(*tryOn);
    tryRect.anchorMin = tryRect.anchorMax = tryRect.pivot = {1, 0};
    tryRect.anchoredPosition = {-theme::kMargin, 14};
    tryRect.sizeDelta = {96, 34};

    RawImage* spinner = Spinner(pictureArea->object(), theme::kBackground, 20, loader);
    spinner->object().SetActive(false);

    RawImage* separator = ui::CreateImage(item, "Separator", theme::kLine);
    UiRect& line = R(*separator);
    line.SetAnchors({0, 0}, {1, 0});
    line.pivot = {0.5f, 0};
    line.sizeDelta = {-2 * theme::kMargin, 1};

    parts.watchesRow = &item;
    parts.watchesRowLoader = &spinner->object();
    parts.watchesRowTryOn = tryOn;
}

// Watch page info row: label (child 0), value (child 1), a line under them.
void BuildWatchInfoRow(ItemTemplates& parts)
{
    SceneObject* row = Rect(*parts.holder, "WatchInfoItemTemplate");
    R(*row).sizeDelta = {0, 36};
    TextLabel* label =
        Label(*row, "Label", "", theme::kCaptionSize, theme::kSecondaryText, false, TextAlign::MiddleLeft);
    R(*label).SetAnchors({0, 0}, {0.45f, 1});
    R(*label).sizeDelta = {0, 0};
    TextLabel* value = Label(*row, "Value", "", theme::kCaptionSize, theme::kAccent, true, TextAlign::MiddleRight);
    R(*value).SetAnchors({0.45f, 0}, {1, 1});
    R(*value).sizeDelta = {0, 0};
    RawImage* separator = ui::CreateImage(*row, "Separator", theme::kLine);
    R(*separator).SetAnchors({0, 0}, {1, 0});
    R(*separator).pivot = {0.5f, 0};
    R(*separator).sizeDelta = {0, 1};
    row->AddComponent<LayoutSizeHint>()->preferredHeight = 36; // the panel's column sizes its rows
    parts.watchInfoRow = row;
}

// Favorites and orders rows of the profile page: a button on the row; child 0 holds the picture's
// box (child 0, the picture its child 0), the info (child 1: name, price) and the favorite toggle
// (child 2), the last two shown once the picture is in.
void BuildFavoritesRow(ItemTemplates& parts, const AnimationControllerPtr& loader)
{
    RawImage* row = ui::CreateImage(*parts.holder, "FavoritesAndOrdersItemTemplate", theme::kBackground);
    R(*row).sizeDelta = {0, 104};
    row->object().AddComponent<LayoutSizeHint>()->preferredHeight = 104;
    auto* button = row->object().AddComponent<Button>();
    button->targetGraphic = row;
    button->colors.normalColor = theme::kBackground;
    SceneObject* content = Rect(row->object(), "Content");
    R(*content).Stretch();
    // The picture fits inside a square tile at the row's left, centred with its proportions kept,
    // so a wide one never reaches the name beside it; the tile shows around a picture that is
    // not square, as in the watches list.
    RawImage* box = ui::CreateImage(*content, "PictureBox", theme::kSection);
    box->cornerRadius = 10;
    box->raycastTarget = false; // the row takes the tap
    box->object().AddComponent<RectClip>();
    R(*box).Place({0, 0.5f}, {theme::kMargin, 0}, {80, 80});
    Picture(box->object(), "Picture", AspectMode::FitInParent, loader)->cornerRadius = 10;
    SceneObject* info = Rect(*content, "Info");
    R(*info).Stretch(112, 16, 64, 16);
    auto* column = info->AddComponent<VerticalLayoutGroup>();
    column->spacing = 4;
    column->childControlWidth = column->childControlHeight = true;
    column->childForceExpandWidth = true;
    Label(*info, "Name", "", theme::kSubtitleSize, theme::kAccent, true)->maxLines = 2;
    Label(*info, "Price", "", theme::kCaptionSize, theme::kSecondaryText);
    info->SetActive(false);
    Toggle* favorite = HeartToggle(*content, "Favorite");
    UiRect& favoriteRect = R(*favorite);
    favoriteRect.anchorMin = favoriteRect.anchorMax = favoriteRect.pivot = {1, 0.5f};
    favoriteRect.anchoredPosition = {-theme::kMargin, 0};
    favoriteRect.sizeDelta = {32, 32};
    favorite->object().SetActive(false);
    RawImage* separator = ui::CreateImage(row->object(), "Separator", theme::kLine);
    R(*separator).SetAnchors({0, 0}, {1, 0});
    R(*separator).pivot = {0.5f, 0};
    R(*separator).sizeDelta = {-2 * theme::kMargin, 1};
    parts.favoritesRow = &row->object();
}

} // namespace

ItemTemplates BuildItemTemplates(SceneObject& canvas, const AnimationControllerPtr& loader)
{
    ItemTemplates parts;
    parts.holder = Rect(canvas, "Templates");
    parts.holder->SetActive(false);
    BuildHomeItem(parts, loader);
    BuildShopOrBrandTile(parts, loader);
    BuildCategoryTile(parts, loader);
    BuildWatchesRow(parts, loader);
    BuildWatchInfoRow(parts);
    BuildFavoritesRow(parts, loader);
    return parts;
}

} // namespace velmoro::scene
