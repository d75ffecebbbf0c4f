#include "platform/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace velmoro {
namespace {

// Pixel memory is kept for the next texture of the same size: one asked to start black is black,
// whatever the picture before it left there, and a texture let go is taken up again whole.
TEST(Texture, ANewTextureStartsBlackWhateverItsMemoryHeldBefore)
{
    struct Case {
        int width, height;
        TextureFormat format;
    };
    const Case cases[] = {
        {16, 16, TextureFormat::RGBA8}, {1024, 768, TextureFormat::RGBA8}, {1290, 2796, TextureFormat::RGB8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        for (int round = 0; round < 3; ++round) {
            auto written = std::make_unique<Texture>(c.width, c.height, c.format, TexturePixels::Unset);
            ASSERT_EQ(written->pixels().size(),
                      static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) *
                          static_cast<std::size_t>(written->channels()));
            std::memset(written->pixels().data(), 0xAB, written->pixels().size());
            written.reset();
            const Texture fresh(c.width, c.height, c.format);
            EXPECT_TRUE(
                std::all_of(fresh.pixels().begin(), fresh.pixels().end(), [](std::uint8_t v) { return v == 0; }));
            const std::uint8_t alpha = c.format == TextureFormat::RGBA8 ? 0 : 255;
            EXPECT_EQ(fresh.GetPixel(c.width - 1, c.height - 1), (Color32{0, 0, 0, alpha}));
        }
    }
}

TEST(Texture, ACopyHoldsThePixelsOfItsOriginal)
{
    Texture picture(1024, 1024, TextureFormat::RGBA8, TexturePixels::Unset);
    std::fill(picture.pixels().begin(), picture.pixels().end(), std::uint8_t{7});
    picture.SetPixel(3, 4, {1, 2, 3, 4});
    const Texture copy = picture;
    EXPECT_EQ(copy.pixels(), picture.pixels());
    EXPECT_EQ(copy.GetPixel(3, 4), (Color32{1, 2, 3, 4}));
}

} // namespace
} // namespace velmoro
