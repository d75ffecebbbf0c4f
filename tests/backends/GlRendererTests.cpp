// The 2D renderer, drawing offscreen (no display needed) and read back pixel by pixel.

#include "backends/gl/EglOffscreenContext.h"
#include "backends/gl/GlRenderer.h"
#include "backends/text/FontTextEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmoro {
namespace {

// Draws short lists of quads and text into an offscreen context and checks single pixels and the
// renderer's counters. One context, text engine and renderer serve the whole suite, so what the
// renderer keeps, such as uploaded textures, can carry over from one test to the next. A test
// fills a DrawList, Draw renders it and reads the frame back, and the counters then tell of that
// last frame. Pixel rows count upward from the bottom, as the rects do.
const Color kRed{1, 0, 0, 1};
const Color kNavy = Color::FromRgb(46, 52, 88);
// What an untouched pixel reads as: most tests leave the list's clearColor alone and rely on its
// default being white.
const Color32 kWhite32{255, 255, 255, 255};

// Holds the shared objects as static members and offers helpers to build a quad and draw a list;
// the tests keep no state of their own in it.
class GlRendererTest : public ::testing::Test {
protected:
    // Runs once before the first test. The context comes first because the renderer's GL calls
    // need one. If it cannot be made, the ASSERT leaves all three pointers null and SetUp then
    // fails every test.
    static void SetUpTestSuite()
    {
        Result<std::unique_ptr<EglOffscreenContext>> context = EglOffscreenContext::Create();
        ASSERT_TRUE(context.ok()) << context.error();
        context_ = std::move(context).value().release();
        // A failed Create turns into a null pointer here. release() gives up ownership, so
        // TearDownTestSuite has to delete the objects.
        text_ = FontTextEngine::Create().value_or(nullptr).release();
        renderer_ = GlRenderer::Create(text_).value_or(nullptr).release();
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the renderer was given the text engine and has GL objects
        // that belong to the context. Deleting a null pointer does nothing, so a setup that failed
        // halfway is fine too.
        delete renderer_;
        delete text_;
        delete context_;
    }

    // A fatal failure in SetUp keeps googletest from running the test body, so the tests may use
    // renderer_ without checking it.
    void SetUp() override { ASSERT_NE(renderer_, nullptr); }

    // Returns a copy of the pixels as a texture of its own, so frames from several draws can be
    // compared. The renderer's stats still describe this draw afterwards.
    static TexturePtr Draw(const DrawList& list, int width = 100, int height = 100)
    {
        renderer_->Render({&list}, width, height);
        return renderer_->ReadPixels();
    }
    // Leaves every other field at its default: no texture, rounding, outline or partial fill.
    // Tests set those on the result.
    static DrawQuad Quad(Rect rect, Color color)
    {
        DrawQuad quad;
        quad.rect = rect;
        quad.color = color;
        return quad;
    }

    // Raw pointers, so that the objects are deleted in a chosen order while the test program still
    // runs and not during static destruction.
    static EglOffscreenContext* context_;
    static FontTextEngine* text_;
    static GlRenderer* renderer_;
};
EglOffscreenContext* GlRendererTest::context_ = nullptr;
FontTextEngine* GlRendererTest::text_ = nullptr;
GlRenderer* GlRendererTest::renderer_ = nullptr;

TEST_F(GlRendererTest, FlatQuadLandsInPixelsWithTheOriginAtTheLowerLeft)
{
    DrawList list;
    // The rect is x, y, width, height, so it covers columns 10 to 29 and rows 0 to 29. The checks
    // take the last pixels inside and the first ones outside, which catches a shift by a single
    // pixel.
    list.AddQuad(Quad({10, 0, 20, 30}, kRed));
    TexturePtr frame = Draw(list, 100, 60);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->format(), TextureFormat::RGB8);
    EXPECT_EQ(frame->width(), 100);
    EXPECT_EQ(frame->height(), 60);
    EXPECT_EQ(frame->GetPixel(10, 0), (Color32{255, 0, 0, 255})); // first row read is the bottom
    EXPECT_EQ(frame->GetPixel(29, 29), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(frame->GetPixel(30, 10), kWhite32);
    EXPECT_EQ(frame->GetPixel(15, 30), kWhite32);
    EXPECT_EQ(frame->GetPixel(9, 10), kWhite32);
}

TEST_F(GlRendererTest, StraightAlphaBlendsOverWhatIsBelow)
{
    DrawList list;
    list.clearColor = Color::White();
    // Half-opaque black over white leaves half the white: 255 * 0.5 is about 128, with 2 allowed
    // for rounding.
    list.AddQuad(Quad({0, 0, 50, 50}, {0, 0, 0, 0.5f}));
    Color32 p = Draw(list)->GetPixel(25, 25);
    EXPECT_NEAR(p.r, 128, 2);
    EXPECT_NEAR(p.g, 128, 2);
}

TEST_F(GlRendererTest, RoundedCornersAndOutlines)
{
    DrawList list;
    DrawQuad round = Quad({0, 0, 40, 40}, kNavy);
    // Half the side of 40, centred on (20, 20). Pixel (1, 1) lies about 26 from the centre and is
    // cut, while (20, 1) lies 18.5 from it and is filled.
    round.cornerRadius = 20; // a circle
    list.AddQuad(round);
    DrawQuad ring = Quad({50, 50, 40, 40}, kNavy);
    // The outline grows inward from the rect's edge: columns 50 to 53 are navy on the left, so 51
    // is drawn and 55 is not.
    ring.outlineWidth = 4;
    list.AddQuad(ring);
    TexturePtr frame = Draw(list);
    Color32 navy{46, 52, 88, 255};
    EXPECT_EQ(frame->GetPixel(20, 20), navy);
    EXPECT_EQ(frame->GetPixel(1, 1), kWhite32); // the corner is cut
    EXPECT_EQ(frame->GetPixel(38, 38), kWhite32);
    EXPECT_EQ(frame->GetPixel(20, 1), navy); // the edge's middle is not
    EXPECT_EQ(frame->GetPixel(70, 70), kWhite32); // an outline is hollow
    EXPECT_EQ(frame->GetPixel(51, 70), navy);
    EXPECT_EQ(frame->GetPixel(70, 88), navy);
    EXPECT_EQ(frame->GetPixel(55, 70), kWhite32);
}

TEST_F(GlRendererTest, FillMasks)
{
    struct Case {
        FillMethod method;
        float amount;
        std::vector<std::pair<int, int>> filled; // pixels of a 100 x 100 quad
        std::vector<std::pair<int, int>> empty;
    };
    // Horizontal fills from the left and vertical from the bottom. Probes stay about two pixels
    // off the edge: half of 100 ends at column 50, so 48 is filled and 52 is empty.
    const Case cases[] = {
        {FillMethod::Horizontal, 0.5f, {{10, 50}, {48, 50}}, {{52, 50}, {90, 50}}},
        {FillMethod::Vertical, 0.25f, {{50, 5}, {50, 23}}, {{50, 27}, {50, 90}}},
        // Clockwise from the top: a quarter is the upper right quadrant.
        {FillMethod::Radial, 0.25f, {{75, 75}, {55, 95}, {95, 55}}, {{25, 75}, {75, 25}, {25, 25}}},
        {FillMethod::Radial, 0.75f, {{75, 75}, {75, 25}, {25, 25}}, {{25, 75}}},
        {FillMethod::Radial, 0.0f, {}, {{75, 75}, {25, 25}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        SCOPED_TRACE(c.amount);
        DrawList list;
        DrawQuad quad = Quad({0, 0, 100, 100}, kRed);
        quad.fill = c.method;
        quad.fillAmount = c.amount;
        list.AddQuad(quad);
        TexturePtr frame = Draw(list);
        // Green alone tells the two apart, since red and white both have full red: it drops from
        // 255 to 0 where the quad is drawn.
        for (auto [x, y] : c.filled)
            EXPECT_EQ(frame->GetPixel(x, y).g, 0) << x << "," << y;
        for (auto [x, y] : c.empty)
            EXPECT_EQ(frame->GetPixel(x, y), kWhite32) << x << "," << y;
    }
}

TEST_F(GlRendererTest, ClipRectsCutWhatLiesOutside)
{
    DrawList list;
    // Covers columns 0 to 49, so 49 is the last one drawn and 50 the first one cut.
    Rect clip{0, 0, 50, 100};
    list.AddQuad(Quad({0, 0, 100, 100}, kRed), &clip);
    Rect empty{0, 0, 0, 0};
    // An empty rect differs from passing no clip at all. If it were taken for "no clip", navy
    // would cover the whole frame and both checks below would fail.
    list.AddQuad(Quad({0, 0, 100, 100}, kNavy), &empty); // an empty clip shows nothing
    TexturePtr frame = Draw(list);
    EXPECT_EQ(frame->GetPixel(49, 50), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(frame->GetPixel(50, 50), kWhite32);
}

TEST_F(GlRendererTest, TexturesAreUploadedOnceAndAgainWhenChanged)
{
    // Each texel covers 50 x 50 pixels of the quad. The probes sit 5 pixels from the frame's
    // edges, far from the middle where neighbouring texels could blend.
    auto texture = std::make_shared<Texture>(2, 2, TextureFormat::RGBA8);
    texture->SetPixel(0, 0, {255, 0, 0, 255}); // lower left
    texture->SetPixel(1, 0, {0, 255, 0, 255});
    texture->SetPixel(0, 1, {0, 0, 255, 255});
    texture->SetPixel(1, 1, {255, 255, 0, 255});
    texture->MarkChanged();
    DrawList list;
    // White leaves the texture's own colours unchanged.
    DrawQuad quad = Quad({0, 0, 100, 100}, Color::White());
    quad.texture = texture;
    list.AddQuad(quad);
    TexturePtr frame = Draw(list);
    EXPECT_EQ(frame->GetPixel(5, 5), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(frame->GetPixel(95, 5), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(frame->GetPixel(5, 95), (Color32{0, 0, 255, 255}));
    EXPECT_EQ(frame->GetPixel(95, 95), (Color32{255, 255, 0, 255}));

    texture->SetPixel(0, 0, {0, 0, 0, 255});
    EXPECT_EQ(Draw(list)->GetPixel(5, 5), (Color32{255, 0, 0, 255})); // not marked: the upload stands
    texture->MarkChanged();
    EXPECT_EQ(Draw(list)->GetPixel(5, 5), (Color32{0, 0, 0, 255}));
    // Still one: the new upload replaced the old copy. Textures of earlier tests must be gone as
    // well, since the renderer is shared.
    EXPECT_EQ(renderer_->stats().textures, 1u);

    // Once nobody holds the texture, its GPU copy goes.
    list.Clear();
    // Three holders have to let go: the list's copy of the quad, this quad and the local pointer.
    // The empty frame drawn next is when the renderer drops its copy.
    quad.texture.reset();
    texture.reset();
    Draw(list);
    EXPECT_EQ(renderer_->stats().textures, 0u);
}

TEST_F(GlRendererTest, BatchesBreakOnlyForTexturesAndClips)
{
    auto a = std::make_shared<Texture>(1, 1, TextureFormat::RGB8);
    auto b = std::make_shared<Texture>(1, 1, TextureFormat::RGB8);
    DrawList flat;
    // The positions repeat after 100, so the second hundred covers the first; overlapping quads do
    // not break a batch either.
    for (int i = 0; i < 200; ++i)
        flat.AddQuad(Quad({static_cast<float>(i % 100), 0, 1, 1}, kRed));
    Draw(flat);
    EXPECT_EQ(renderer_->stats().drawCalls, 1u);
    EXPECT_EQ(renderer_->stats().quads, 200u);

    DrawList mixed;
    DrawQuad qa = Quad({0, 0, 10, 10}, Color::White());
    qa.texture = a;
    DrawQuad qb = qa;
    qb.texture = b;
    // Expected batches: a, flat, a in one; b in the second; b again but clipped in the third. The
    // textures' contents do not matter here.
    mixed.AddQuad(qa);
    mixed.AddQuad(Quad({0, 0, 5, 5}, kRed)); // flat colour joins the batch of a
    mixed.AddQuad(qa);
    mixed.AddQuad(qb);
    Rect clip{0, 0, 5, 5};
    mixed.AddQuad(qb, &clip);
    Draw(mixed);
    EXPECT_EQ(renderer_->stats().drawCalls, 3u);
}

TEST_F(GlRendererTest, TextIsDrawnInsideItsBoxWhereTheAlignmentPutsIt)
{
    // Counts the dark pixels in a region and averages their columns, which gives the text's
    // horizontal centre. Without ink the centre is 0, which avoids a division by zero.
    auto inkIn = [](const Texture& frame, Rect r) {
        int ink = 0;
        double sumX = 0;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.yMax()); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x)
                if (frame.GetPixel(x, y).r < 128) {
                    ++ink;
                    sumX += x;
                }
        return std::pair<int, double>{ink, ink ? sumX / ink : 0.0};
    };
    const Rect box{20, 40, 160, 40};
    struct Case {
        TextAlign align;
        float expectedCentreX;
    };
    // Measured with the same size and weight as the label below; otherwise the expected centres
    // for left and right would be off.
    float width = text_->Measure("Velmoro", 20, true);
    // The box spans columns 20 to 180, so centred text is expected around 100, and the others half
    // a text width in from their edge.
    const Case cases[] = {
        {TextAlign::MiddleLeft, box.x + width / 2},
        {TextAlign::MiddleCenter, box.x + box.width / 2},
        {TextAlign::MiddleRight, box.xMax() - width / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        DrawList list;
        DrawText label;
        label.rect = box;
        label.text = "Velmoro";
        label.fontSize = 20;
        label.bold = true;
        label.color = Color::Black();
        label.align = c.align;
        list.AddText(label);
        TexturePtr frame = Draw(list, 200, 120);
        auto [ink, centreX] = inkIn(*frame, box);
        // Makes sure that there is real text, so that the centre below is not the average of a few
        // stray pixels.
        EXPECT_GT(ink, 150);
        // The letters do not spread their ink evenly over the measured width, so the centre may be
        // a few pixels off.
        EXPECT_NEAR(centreX, c.expectedCentreX, 6.0);
        EXPECT_EQ(inkIn(*frame, {0, 0, 200, box.y}).first, 0); // nothing below the box
        EXPECT_EQ(inkIn(*frame, {0, box.yMax(), 200, 120 - box.yMax()}).first, 0); // or above
    }
}

TEST_F(GlRendererTest, AFullGlyphAtlasIsStartedAfreshWithoutLosingText)
{
    DrawList list;
    // Far more large glyphs than one atlas holds.
    for (int size = 60; size < 200; size += 4) {
        DrawText t;
        t.rect = {0, 0, 400, 400};
        t.text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        t.fontSize = static_cast<float>(size);
        t.wrap = false;
        // Almost clear, so the filler hardly darkens the frame: even 35 layers on one pixel leave
        // about 0.7 of the white, well above the limit of 100 that counts as ink below.
        t.color = {0, 0, 0, 0.01f};
        list.AddText(t);
    }
    DrawText last;
    last.rect = {0, 0, 200, 200};
    last.text = "W";
    last.fontSize = 150;
    last.color = Color::Black();
    last.align = TextAlign::MiddleCenter;
    list.AddText(last);
    TexturePtr frame = Draw(list, 200, 200);
    // Nothing here changes texture or clip, so more than one call is the sign that the atlas did
    // fill up and the batch was cut.
    EXPECT_GT(renderer_->stats().drawCalls, 1u);
    int ink = 0;
    for (int y = 40; y < 160; ++y)
        for (int x = 40; x < 160; ++x)
            ink += frame->GetPixel(x, y).r < 100;
    // Only the "W" is dark enough to count, and it was added last, after the atlas had been
    // started afresh.
    EXPECT_GT(ink, 2000);
}

// A page under a later opaque page is not drawn; a frame drawn again only in some regions, each
// from its first item on, shows exactly what a whole frame shows: a changed picture in a rounded
// view, with a page under it and a see-through badge over it, drawn again in the view's middle
// and side strips from the view on and in its corners from the first item.
TEST_F(GlRendererTest, HiddenPagesAreLeftOutAndRegionsDrawnAgainMatchAWholeFrame)
{
    auto picture = std::make_shared<Texture>(8, 8, TextureFormat::RGBA8);
    // Red tells the two versions of the picture apart; green and blue rise with x and y, so a
    // shifted or flipped picture would show too. The largest value is 7 * 30 = 210, which fits a
    // byte.
    auto paint = [&](std::uint8_t red) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                picture->SetPixel(x, y,
                                  {red, static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 30), 255});
        picture->MarkChanged();
    };
    paint(20);
    DrawList list;
    list.clearColor = Color::White();
    for (int i = 0; i < 5; ++i)
        list.AddQuad(Quad({static_cast<float>(i), 0, 60, 60}, kNavy)); // a page below, hidden
    list.AddQuad(Quad({0, 0, 100, 100}, Color::FromRgb(245, 245, 245))); // the page on top
    DrawQuad card = Quad({10, 10, 80, 80}, kNavy);
    card.cornerRadius = 10;
    list.AddQuad(card);
    DrawQuad view = Quad({10, 10, 80, 80}, Color::White());
    view.texture = picture;
    view.cornerRadius = 10;
    list.AddQuad(view);
    // Index 7: five hidden quads, the page and the card come before it. Regions that start here
    // skip all of those.
    const std::size_t viewItem = list.items.size() - 1;
    list.AddQuad(Quad({40, 40, 30, 30}, {1, 0, 0, 0.5f})); // a badge over the view
    list.AddQuad(Quad({0, 92, 100, 8}, kNavy)); // a bar above the view, outside every region

    TexturePtr whole = Draw(list);
    EXPECT_FALSE(renderer_->lastDamage()) << "a whole frame";
    EXPECT_EQ(renderer_->stats().quads, 5u) << "the five quads of the hidden page are left out";
    // The reference is a whole frame with the new picture. The old picture is then drawn again, so
    // that the redraw in regions starts from an outdated frame and has something to change.
    paint(200);
    const TexturePtr expected = Draw(list);
    paint(20);
    Draw(list);

    paint(200);
    const float c = 11; // the corner radius and a pixel
    // The seven regions tile the view's 80 x 80 without overlap: the middle column spans x 21 to
    // 79, the strips fill the sides between the corners. Inside them the view is opaque, so what
    // lies below can be skipped.
    std::vector<GlRenderer::DamageRegion> regions = {{{10 + c, 10, 80 - 2 * c, 80}, viewItem},
                                                     {{10, 10 + c, c, 80 - 2 * c}, viewItem},
                                                     {{90 - c, 10 + c, c, 80 - 2 * c}, viewItem}};
    // In the corners the rounding lets the card and the page show through, so these regions have
    // to be drawn from item 0.
    for (const auto& [x, y] :
         {std::pair{10.0f, 10.0f}, std::pair{90 - c, 10.0f}, std::pair{10.0f, 90 - c}, std::pair{90 - c, 90 - c}})
        regions.push_back({{x, y, c, c}, 0});
    // Draws on top of the frame left by the last Draw; pixels outside the regions must survive
    // from there.
    renderer_->RenderDamage({&list}, 100, 100, regions);
    // Each region draws only what falls in it: the corners the page, the card and the view; the
    // middle column the view and the badge; the side strips the view. Never the bar.
    EXPECT_EQ(renderer_->stats().quads, 4 * 3u + 2u + 2 * 1u);
    // The smallest rect around all the regions, here exactly the view.
    EXPECT_EQ(renderer_->lastDamage(), (Rect{10, 10, 80, 80})) << "what the window must show anew";
    const TexturePtr again = renderer_->ReadPixels();
    ASSERT_TRUE(again && expected);
    int differ = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const Color32 a = again->GetPixel(x, y), b = expected->GetPixel(x, y);
            // Adds up the three channel differences and tolerates a sum of 3, for rounding.
            differ += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 3;
        }
    EXPECT_EQ(differ, 0) << "the regions drawn again hold what a whole frame holds";
    // This pixel lies under the half-clear red badge, so red moves from about 137 to about 227.
    // Without this check, a picture that never changed would pass the comparison above.
    EXPECT_NE(whole->GetPixel(50, 50), again->GetPixel(50, 50)) << "and the picture did change";
}

} // namespace
} // namespace velmoro
