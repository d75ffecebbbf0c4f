// What the toolkit hands the renderer: text labels (UTF-8 included), images, fills, shadows,
// opacity of alpha groups, and clipping.

#include "tests/support/UiTestKit.h"

#include "platform/ui/AlphaGroup.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ShadowEffect.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"

using namespace velmoro;
using namespace velmoro::test;

namespace {

// Small canvases are built by hand and the resulting draw list is compared item by item, in
// painting order, with exact pixel rectangles, colours and text. Properties changed after loading
// reach that list with the next Step, so the tests step before they read it again. The helper here
// picks out the text items as pointers into the list, which are good only while the list is
// neither rebuilt nor destroyed.
std::vector<const DrawItem*> Texts(const DrawList& list)
{
    std::vector<const DrawItem*> out;
    for (const DrawItem& item : list.items)
        if (item.kind == DrawItem::Kind::Text)
            out.push_back(&item);
    return out;
}

TEST(TextLabelDrawing, Utf8TextReachesTheRendererIntactAndMeasuresByCharacter)
{
    UiFixture f({400, 800}, 2.0f);
    TextLabel* label = nullptr;
    const std::string text = "Z\u00fcrich \u00b7 1 250 \u20ac \u00b7 \u231a"; // 20 characters, 27 bytes
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        label = ui::CreateLabel(*canvas, "Price", text, 15.0f, Color::Black());
        label->alignment = TextAlign::MiddleRight;
        ui::RectOf(label->object()).Place({0, 1}, {10, -10}, {300, 30});
    });
    auto texts = Texts(f.ui->drawList());
    ASSERT_EQ(texts.size(), 1u);
    const DrawText& drawn = texts[0]->text;
    EXPECT_EQ(drawn.text, text);
    // 15 points times 2.
    EXPECT_EQ(drawn.fontSize, 30.0f) << "font size in pixels at 2 pixels per point";
    EXPECT_EQ(drawn.align, TextAlign::MiddleRight);
    // The label hangs from the top left corner: its lower edge is at 800 - 10 - 30 = 760 points,
    // which is 1520 pixels. The rectangle is the label's whole box; the right alignment travels
    // separately for the renderer to apply.
    EXPECT_EQ(drawn.rect, (Rect{20, 1520, 600, 60}));
    MonospaceTextEngine mono;
    // A character is 0.6 of the font size wide, 9 points here, so 20 characters take 180 points.
    // Counting bytes would give 27 * 9 = 243.
    EXPECT_FLOAT_EQ(label->PreferredWidth(mono), 20 * 0.6f * 15.0f);

    // Wrapped narrowly, lines break between words and never inside a character.
    TextLayout wrapped = mono.Layout(text, 15.0f, false, 9 * 9.0f, 0);
    ASSERT_EQ(wrapped.lines.size(), 3u);
    EXPECT_EQ(wrapped.lines[0].text, "Z\u00fcrich \u00b7");
    EXPECT_EQ(wrapped.lines[1].text, "1 250 \u20ac \u00b7");
    EXPECT_EQ(wrapped.lines[2].text, "\u231a");
}

TEST(ImageDrawing, TexturesFillsAndNativeSize)
{
    UiFixture f({400, 800});
    RawImage* picture = nullptr;
    FilledImage* ring = nullptr;
    auto texture = std::make_shared<Texture>(64, 32, TextureFormat::RGBA8);
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        picture = ui::CreateImage(*canvas, "Picture", Color::White());
        picture->texture = texture;
        SceneObject* ringObject = ui::CreateRect(*canvas, "Ring");
        ring = ringObject->AddComponent<FilledImage>();
        ring->outlineWidth = 4;
        ring->cornerRadius = 20;
        ui::RectOf(*ringObject).Place({0, 0}, {0, 0}, {40, 40});
    });
    // The size comes from the texture, so the texture has to be assigned first. Layout and draw
    // list follow in the Step below.
    picture->SetNativeSize();
    ring->SetFillAmount(0.5f);
    f.Step();
    EXPECT_EQ(f.ui->ScreenRect(picture->object())->width, 64.0f);
    EXPECT_EQ(f.ui->ScreenRect(picture->object())->height, 32.0f);
    const auto& items = f.ui->drawList().items;
    // One item for each object, in the order they were created: the picture, then the ring.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].quad.texture, texture);
    EXPECT_EQ(items[1].quad.fill, FillMethod::Radial);
    EXPECT_EQ(items[1].quad.fillAmount, 0.5f);
    EXPECT_EQ(items[1].quad.outlineWidth, 4.0f);

    // Not-a-number is the hard case: it fails both comparisons below, and a plain clamp would let
    // it through, so the setter has to turn it into a real number.
    for (float bad : {-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ring->SetFillAmount(bad);
        EXPECT_GE(ring->fillAmount(), 0.0f);
        EXPECT_LE(ring->fillAmount(), 1.0f);
    }
    ring->SetFillAmount(0.0f);
    f.Step();
    // The item left is the picture.
    EXPECT_EQ(f.ui->drawList().items.size(), 1u) << "an empty fill draws nothing";
}

TEST(ImageDrawing, ShadowIsDrawnBeneathInItsColourAndGroupsFade)
{
    UiFixture f({400, 800});
    ShadowEffect* shadow = nullptr;
    AlphaGroup* group = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        SceneObject* page = ui::CreateRect(*canvas, "Page");
        ui::RectOf(*page).Stretch();
        group = page->AddComponent<AlphaGroup>();
        RawImage* field = ui::CreateImage(*page, "Field", Color::White());
        ui::RectOf(field->object()).Place({0, 0}, {100, 100}, {200, 40});
        shadow = field->object().AddComponent<ShadowEffect>();
        shadow->effectColor = {1, 0, 0, 1};
        shadow->effectDistance = {0, -2};
    });
    const auto& items = f.ui->drawList().items;
    ASSERT_EQ(items.size(), 2u);
    // Earlier items are painted first, so the shadow must come before the field to lie beneath it.
    // It is the field's rectangle moved by effectDistance: 100 - 2 = 98.
    EXPECT_EQ(items[0].quad.color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(items[0].quad.rect, (Rect{100, 98, 200, 40}));
    EXPECT_EQ(items[1].quad.color, Color::White());
    EXPECT_EQ(items[1].quad.rect, (Rect{100, 100, 200, 40}));

    group->alpha = 0.5f;
    f.Step();
    // The group's alpha multiplies the colour's own: 1 * 0.5.
    EXPECT_FLOAT_EQ(f.ui->drawList().items[1].quad.color.a, 0.5f);
    group->alpha = 0.0f;
    f.Step();
    // At zero the items are left out altogether instead of being sent as transparent quads, and
    // IsDrawn agrees with the list.
    EXPECT_TRUE(f.ui->drawList().items.empty());
    EXPECT_FALSE(f.ui->IsDrawn(shadow->object()));
}

} // namespace
