/*
 * Appends JSON text to a single string, with one flag deciding where commas go. Values and opening
 * brackets first ask whether a comma is due, and a finished value or closing bracket makes one due
 * for whatever follows. Nesting isn't tracked, so callers must balance brackets and write a key
 * before each object value.
 */
#include "server/JsonWriter.h"

#include <charconv>

namespace catalogue {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t SequenceLength(std::string_view s)
{
    const auto c = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    // C0 and C1 are left out because they could only encode ASCII in two bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto cc = static_cast<unsigned char>(s[i]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Smallest code point that needs each length, so overlong forms fail. Surrogates fail too: ED
    // A0 80 decodes to D800.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

void JsonWriter::Separate()
{
    if (need_comma_)
        out_ += ',';
}

JsonWriter& JsonWriter::Open(char bracket)
{
    Separate();
    out_ += bracket;
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket)
{
    out_ += bracket;
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name)
{
    String(name);
    out_ += ':';
    // String has just made a comma due; clearing it keeps the value directly after the colon.
    need_comma_ = false;
    return *this;
}

// Plain bytes and valid sequences are only stepped over, then copied in one run when an escape or
// the end is reached. For a"b, the quote flushes a, writes its escape and restarts the run at b.
JsonWriter& JsonWriter::String(std::string_view text)
{
    Separate();
    out_ += '"';
    std::size_t plain = 0; // start of the run of bytes copied as they are
    auto flush = [&](std::size_t end) { out_.append(text.data() + plain, end - plain); };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t n = SequenceLength(text.substr(i)); n > 0) {
                i += n;
                continue;
            }
        }
        flush(i);
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        default:
            if (c >= 0x80) {
                out_ += "\xEF\xBF\xBD"; // not UTF-8: the replacement character
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += kHex[c >> 4];
                out_ += kHex[c & 0xF];
            }
        }
        // Only one byte is consumed, so a truncated E2 82 gives two replacement characters.
        plain = ++i;
    }
    flush(text.size());
    out_ += '"';
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value)
{
    Separate();
    // The longest value, the minimum 64-bit integer, takes 20 characters, so the conversion can't
    // run out of room.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    Separate();
    out_ += value ? "true" : "false";
    need_comma_ = true;
    return *this;
}

} // namespace catalogue
