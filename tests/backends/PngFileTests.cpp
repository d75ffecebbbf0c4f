/*
 * Writes textures to PNG files and reads them back through real files in a temporary folder. The
 * fixture makes that folder before the test body and deletes it with its contents afterwards, so
 * tests need not clean up. One test follows two marked pixels through a round trip in both
 * formats; the other expects failed writes and reads to come back as errors in the result.
 */
#include "backends/capture/PngFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmoro {
namespace {

class PngFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so the two tests never share a folder, even when
        // run as parallel processes.
        dir_ = std::filesystem::temp_directory_path() /
            ("velmoro-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(PngFileTest, RoundTripKeepsPixelsAndTheBottomUpRowOrder)
{
    for (TextureFormat format : {TextureFormat::RGB8, TextureFormat::RGBA8}) {
        Texture picture(3, 2, format);
        // Opposite corners get different colours, so a picture flipped along either axis would
        // fail the checks below.
        picture.SetPixel(0, 0, {255, 0, 0, 255}); // lower left
        picture.SetPixel(2, 1, {0, 0, 255, 128}); // upper right
        std::filesystem::path file = dir_ / "shot.png";
        ASSERT_TRUE(PngFile::Write(picture, file).ok());
        Result<TexturePtr> read = PngFile::Read(file);
        ASSERT_TRUE(read.ok()) << read.error();
        TexturePtr back = read.value();
        EXPECT_EQ(back->width(), 3);
        EXPECT_EQ(back->height(), 2);
        EXPECT_EQ(back->GetPixel(0, 0), (Color32{255, 0, 0, 255}));
        Color32 corner = back->GetPixel(2, 1);
        EXPECT_EQ(corner.b, 255);
        // RGB8 has no alpha channel: the 128 written above is dropped and reads back as 255.
        EXPECT_EQ(corner.a, format == TextureFormat::RGBA8 ? 128 : 255);
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
    }
}

TEST_F(PngFileTest, FailuresAreReportedNotHidden)
{
    Texture picture(2, 2, TextureFormat::RGB8);
    EXPECT_NE(PngFile::Write(picture, dir_ / "missing-folder" / "shot.png").error(), "");
    EXPECT_NE(PngFile::Write(Texture(), dir_ / "empty.png").error(), "");

    Result<TexturePtr> missing = PngFile::Read(dir_ / "nothing.png");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
    std::ofstream(dir_ / "text.png") << "not a picture at all";
    Result<TexturePtr> text = PngFile::Read(dir_ / "text.png");
    EXPECT_FALSE(text.ok());
    EXPECT_NE(text.error().find("not a PNG"), std::string::npos);
    // A PNG cut short fails cleanly.
    ASSERT_TRUE(PngFile::Write(Texture(64, 64, TextureFormat::RGB8), dir_ / "whole.png").ok());
    auto size = std::filesystem::file_size(dir_ / "whole.png");
    std::filesystem::copy_file(dir_ / "whole.png", dir_ / "cut.png");
    // Half the file still begins with the PNG signature, so this failure has to come from
    // decoding, not from the "not a PNG" check.
    std::filesystem::resize_file(dir_ / "cut.png", size / 2);
    EXPECT_FALSE(PngFile::Read(dir_ / "cut.png").ok());
}

} // namespace
} // namespace velmoro
