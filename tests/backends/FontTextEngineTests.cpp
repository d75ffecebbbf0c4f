/*
 * Checks a text engine that finds its font files, shapes UTF-8 text into glyph runs, measures and
 * wraps text, and turns single glyphs into coverage bitmaps. One engine, built once for the suite,
 * is shared by the tests through a static pointer. Shape yields the glyph ids that Rasterize
 * takes, and the line widths from Layout must equal what Measure gives for the same text, size and
 * weight.
 */
#include "backends/text/FontTextEngine.h"

#include <gtest/gtest.h>

namespace velmoro {
namespace {

class FontTextEngineTest : public ::testing::Test {
protected:
    // A failed Create leaves a null pointer here instead of stopping the suite, which is why each
    // test asserts on engine_ before using it.
    static void SetUpTestSuite() { engine_ = FontTextEngine::Create().value_or(nullptr).release(); }
    static void TearDownTestSuite()
    {
        delete engine_;
        engine_ = nullptr;
    }
    static FontTextEngine* engine_;
};
FontTextEngine* FontTextEngineTest::engine_ = nullptr;

TEST_F(FontTextEngineTest, FindsDejaVuThroughFontconfig)
{
    ASSERT_NE(engine_, nullptr);
    EXPECT_NE(engine_->fontPath(false).filename().string().find("DejaVuSans"), std::string::npos);
    EXPECT_NE(engine_->fontPath(true).filename().string().find("Bold"), std::string::npos);
}

TEST_F(FontTextEngineTest, MeasuresWhatItShapesAndScalesWithSize)
{
    ASSERT_NE(engine_, nullptr);
    float small = engine_->Measure("Velmoro", 15.0f, false);
    float large = engine_->Measure("Velmoro", 30.0f, false);
    EXPECT_GT(small, 30.0f);
    EXPECT_NEAR(large, 2.0f * small, 1.0f);
    EXPECT_GT(engine_->Measure("Velmoro", 15.0f, true), small); // bold is wider
    // Kerning and shaping: the run's width is the sum of its shaped advances, not of its letters.
    const ShapedRun& run = engine_->Shape("AV", 40.0f, false);
    ASSERT_EQ(run.glyphs.size(), 2u);
    EXPECT_LT(run.advance, engine_->Measure("A", 40.0f, false) + engine_->Measure("V", 40.0f, false));
}

TEST_F(FontTextEngineTest, LayoutWrapsToTheWidthItMeasures)
{
    ASSERT_NE(engine_, nullptr);
    std::string text = "A calm premium shop window for watches";
    float full = engine_->Measure(text, 15.0f, false);
    TextLayout layout = engine_->Layout(text, 15.0f, false, full / 2.0f, 0);
    ASSERT_GE(layout.lines.size(), 2u);
    for (const auto& line : layout.lines) {
        EXPECT_LE(line.width, full / 2.0f);
        EXPECT_FLOAT_EQ(line.width, engine_->Measure(line.text, 15.0f, false));
    }
    EXPECT_GT(layout.lineHeight, 15.0f);
    EXPECT_FLOAT_EQ(layout.height, layout.lineHeight * static_cast<float>(layout.lines.size()));

    // The last argument caps the number of lines, while the 0 above set no cap. A third of the
    // full width cannot hold the text on one line, so the cut must show as an ellipsis.
    TextLayout cut = engine_->Layout(text, 15.0f, false, full / 3.0f, 1);
    ASSERT_EQ(cut.lines.size(), 1u);
    EXPECT_NE(cut.lines[0].text.find("\u2026"), std::string::npos);
}

TEST_F(FontTextEngineTest, ShapesUtf8AndSurvivesInvalidBytes)
{
    ASSERT_NE(engine_, nullptr);
    // "Zoë" is three glyphs whether the ë comes precomposed or not.
    EXPECT_EQ(engine_->Shape("Zo\xC3\xAB", 15.0f, false).glyphs.size(), 3u);
    // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that the string ends before
    // completing. Each bad byte must still give one glyph: a, b and two more make four.
    const ShapedRun& broken = engine_->Shape("ab\xFF\xC3", 15.0f, false);
    EXPECT_EQ(broken.glyphs.size(), 4u);
    EXPECT_GT(broken.advance, 0.0f);
    EXPECT_EQ(engine_->Shape("", 15.0f, false).glyphs.size(), 0u);
}

TEST_F(FontTextEngineTest, RasterisesGlyphCoverage)
{
    ASSERT_NE(engine_, nullptr);
    const ShapedRun& run = engine_->Shape("H", 32.0f, false);
    ASSERT_EQ(run.glyphs.size(), 1u);
    GlyphBitmap bitmap;
    ASSERT_TRUE(engine_->Rasterize(run.glyphs[0].glyph, 32.0f, false, bitmap));
    EXPECT_GT(bitmap.width, 10);
    EXPECT_GT(bitmap.height, 18);
    EXPECT_NEAR(bitmap.top, 23, 2); // cap height of DejaVu Sans at 32 px
    int full = 0;
    for (auto c : bitmap.coverage)
        full += c == 255;
    EXPECT_GT(full, 50);
    // A space has no outline but is still a glyph.
    const ShapedRun& space = engine_->Shape(" ", 32.0f, false);
    // The bitmap still holds the H, so the zero area below also proves that Rasterize overwrites
    // the old size.
    EXPECT_TRUE(engine_->Rasterize(space.glyphs[0].glyph, 32.0f, false, bitmap));
    EXPECT_EQ(bitmap.width * bitmap.height, 0);
}

} // namespace
} // namespace velmoro
