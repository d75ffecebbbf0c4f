// UTF-8 handling and the shared line breaking.

#include "platform/TextEngine.h"

#include <gtest/gtest.h>

using namespace velmoro;

namespace {

std::vector<std::string> Lines(const TextLayout& layout)
{
    std::vector<std::string> out;
    for (const auto& line : layout.lines)
        out.push_back(line.text);
    return out;
}

TEST(Utf8, DecodesValidTextAndReplacesEveryBadByte)
{
    EXPECT_EQ(DecodeUtf8("Zürich €5 ⌚"), U"Zürich €5 ⌚");
    // The emoji lies above U+FFFF and takes four bytes, so the round trip also covers the longest
    // UTF-8 form.
    EXPECT_EQ(EncodeUtf8(DecodeUtf8("Zürich €5 ⌚ 😀")), "Zürich €5 ⌚ 😀");
    struct Case {
        const char* bytes;
        std::u32string expected;
    };
    // Each bad byte gets its own U+FFFD, not one per broken sequence: the three surrogate bytes
    // give three, while the valid "a" before a cut is kept.
    const Case cases[] = {
        {"a\xC3", U"a\uFFFD"}, // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"}, // overlong "/"
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xFF"
         "b",
         U"\uFFFDb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeUtf8(c.bytes), c.expected) << c.bytes;
}

TEST(LineBreaking, WrapsAtSpacesBreaksLongWordsAndCutsWithAnEllipsis)
{
    MonospaceTextEngine engine; // 10 px font: 6 px a code point
    // 60 px hold ten code points. "Steel case" fills them exactly, and the space at a break
    // belongs to neither line.
    EXPECT_EQ(Lines(engine.Layout("Steel case with a blue dial", 10, false, 60, 0)),
              (std::vector<std::string>{"Steel case", "with a", "blue dial"}));
    EXPECT_EQ(Lines(engine.Layout("Chronographs", 10, false, 30, 0)),
              (std::vector<std::string>{"Chron", "ograp", "hs"}));
    // A width of 0 turns wrapping off, and the empty line between two newlines is kept.
    EXPECT_EQ(Lines(engine.Layout("one\n\ntwo", 10, false, 0, 0)), (std::vector<std::string>{"one", "", "two"}));
    TextLayout cut = engine.Layout("Steel case with a blue dial", 10, false, 60, 2);
    EXPECT_EQ(Lines(cut), (std::vector<std::string>{"Steel case", "with a…"}));
    // Two lines of 12.5 px.
    EXPECT_FLOAT_EQ(cut.height, 25.0f);
    // Two code points give 12 px; their five bytes would give 30.
    EXPECT_FLOAT_EQ(engine.Layout("ü€", 10, false, 0, 0).width, 12.0f) << "code points, not bytes";
}

} // namespace
