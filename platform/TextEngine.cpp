/*
 * Converts between UTF-8 and code points and breaks text into measured lines. BreakIntoLines
 * decodes the text once, cuts it by code point and encodes each piece again for the measure
 * callback and the stored line, so no cut falls inside a UTF-8 sequence. MonospaceTextEngine
 * supplies only metrics and a measure function; wrapping, the line limit and the ellipsis are
 * handled in BreakIntoLines.
 */
#include "TextEngine.h"

#include <algorithm>

namespace velmoro {

std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t length = 0;
        if (byte < 0x80) {
            cp = byte;
            length = 1;
        } else if ((byte & 0xE0) == 0xC0) {
            cp = byte & 0x1Fu;
            length = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            cp = byte & 0x0Fu;
            length = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            cp = byte & 0x07u;
            length = 4;
        }
        // A byte that cannot start a sequence matches no branch and keeps length 0; a sequence
        // running past the end fails here, before a byte beyond the text is read.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        // Only one byte is skipped, so decoding picks up again at the very next one: the bytes C3
        // 28 give U+FFFD and then "(".
        if (!valid) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

TextLayout BreakIntoLines(std::string_view text, float wrapWidth, int maxLines, float lineHeight, float ascent,
                          const std::function<float(std::string_view)>& measure)
{
    TextLayout layout;
    layout.lineHeight = lineHeight;
    layout.ascent = ascent;
    std::u32string all = DecodeUtf8(text);
    bool cut = false;

    // The limit is noticed only when a further line arrives, so text that fills exactly maxLines
    // gets no ellipsis. Setting cut ends both loops below.
    auto push = [&](std::u32string_view line) {
        if (maxLines > 0 && static_cast<int>(layout.lines.size()) >= maxLines) {
            cut = true;
            return;
        }
        std::string utf8 = EncodeUtf8(line);
        float width = measure(utf8);
        layout.lines.push_back({std::move(utf8), width});
    };

    std::size_t paragraphStart = 0;
    // The <= lets empty text, or a trailing newline, still produce an empty line, which adds
    // height and counts towards maxLines.
    while (paragraphStart <= all.size() && !cut) {
        std::size_t paragraphEnd = all.find(U'\n', paragraphStart);
        if (paragraphEnd == std::u32string::npos)
            paragraphEnd = all.size();
        std::u32string_view paragraph(all.data() + paragraphStart, paragraphEnd - paragraphStart);
        if (wrapWidth <= 0.0f || paragraph.empty()) {
            push(paragraph);
        } else {
            std::size_t lineStart = 0;
            while (lineStart < paragraph.size() && !cut) {
                // Grow the line word by word while it fits.
                std::size_t end = lineStart;
                std::size_t lastFit = lineStart;
                while (end < paragraph.size()) {
                    std::size_t next = paragraph.find(U' ', end + 1);
                    if (next == std::u32string_view::npos)
                        next = paragraph.size();
                    std::u32string_view candidate = paragraph.substr(lineStart, next - lineStart);
                    // The run is measured whole from the line's start, as kerning can make its
                    // width differ from the sum of its parts. At 6 per character and a width of
                    // 32, "ab cd" (30) fits and "ab cd ef" (48) ends the loop.
                    if (measure(EncodeUtf8(candidate)) > wrapWidth)
                        break;
                    lastFit = next;
                    end = next;
                }
                if (lastFit == lineStart) {
                    // A single word wider than the line: break it between code points.
                    std::size_t take = 1;
                    // take starts at 1 so that even a code point wider than the line is consumed;
                    // otherwise lineStart would not advance.
                    while (lineStart + take < paragraph.size() && paragraph[lineStart + take] != U' ' &&
                           measure(EncodeUtf8(paragraph.substr(lineStart, take + 1))) <= wrapWidth)
                        ++take;
                    lastFit = lineStart + take;
                }
                push(paragraph.substr(lineStart, lastFit - lineStart));
                lineStart = lastFit;
                // Spaces left at a break are dropped so that the next line starts with a word;
                // those opening a paragraph stay.
                while (lineStart < paragraph.size() && paragraph[lineStart] == U' ')
                    ++lineStart;
            }
        }
        if (paragraphEnd == all.size())
            break;
        paragraphStart = paragraphEnd + 1;
    }

    if (cut && !layout.lines.empty()) {
        auto& last = layout.lines.back();
        std::u32string line = DecodeUtf8(last.text);
        const std::u32string ellipsis = U"\u2026";
        // Drops code points to make room for the ellipsis; if nothing fits, it stands alone even
        // when too wide.
        while (!line.empty() && wrapWidth > 0.0f && measure(EncodeUtf8(line + ellipsis)) > wrapWidth)
            line.pop_back();
        while (!line.empty() && line.back() == U' ')
            line.pop_back();
        last.text = EncodeUtf8(line + ellipsis);
        last.width = measure(last.text);
    }
    // Must follow the ellipsis step, which can change the last line's width.
    for (const auto& line : layout.lines)
        layout.width = std::max(layout.width, line.width);
    layout.height = static_cast<float>(layout.lines.size()) * lineHeight;
    return layout;
}

TextLayout MonospaceTextEngine::Layout(std::string_view text, float fontSize, bool /*bold*/, float wrapWidth,
                                       int maxLines)
{
    float advance = 0.6f * fontSize;
    // Counts code points, not bytes: at size 10 a two-byte character advances 6.
    return BreakIntoLines(text, wrapWidth, maxLines, 1.25f * fontSize, fontSize, [advance](std::string_view run) {
        return advance * static_cast<float>(DecodeUtf8(run).size());
    });
}

} // namespace velmoro
