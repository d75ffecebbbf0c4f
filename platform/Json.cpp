/*
 * Keeps the path and error state behind Json::Read and produces the text for Json::Write. The
 * reader holds one error at a time, and a non-empty error is what stops the walk over fields. The
 * writer appends to one string, with two flags deciding where commas go.
 */
#include "Json.h"

#include "Log.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmoro::Json::detail {

namespace {

const char* Describe(Kind kind)
{
    switch (kind) {
    case Kind::Absent: return "nothing";
    case Kind::Null: return "null";
    case Kind::Bool: return "true or false";
    case Kind::Integer: return "an integer";
    case Kind::Float: return "a number with a fraction";
    case Kind::String: return "text";
    case Kind::Array: return "a list";
    case Kind::Object: return "an object";
    }
    return "something else";
}

} // namespace

// The steps "watches", index 3 (stored as 4) and "price" give "watches[3].price".
std::string Reader::Path() const
{
    std::string path;
    for (const Step& step : path_) {
        if (step.indexPlusOne != 0) {
            path += '[';
            path += std::to_string(step.indexPlusOne - 1);
            path += ']';
        } else {
            if (!path.empty())
                path += '.';
            path += step.key;
        }
    }
    return path.empty() ? std::string("the body") : path;
}

void Reader::Mismatch(const char* expected, Kind found)
{
    // The first error is kept, with the path as it stood when the error was met.
    if (failed())
        return;
    error_ = "JSON data error at " + Path() + ": expected " + expected + ", found " + Describe(found);
}

void Reader::OutOfRange(const char* expected)
{
    if (failed())
        return;
    error_ = "JSON data error at " + Path() + ": the number does not fit " + expected + " of this size";
}

// Clearing the error makes failed() false again, which lets the list loop go on to the next
// element.
void Reader::LeaveOut()
{
    Log::Error(error_, "; that record is left out");
    error_.clear();
}

// In {"a":1,"b":2} the key a comes first and gets no comma, each number follows a key and gets
// none, and the key b gets one.
void Writer::Separate()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_)
        out_ += ',';
    first_ = false;
}

template <class T>
void Writer::Append(T value)
{
    Separate();
    // Enough for the longest result: 20 characters for a 64-bit integer, 24 for a double in its
    // shortest round-trip form.
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
}

void Writer::Integer(std::int64_t value) { Append(value); }
void Writer::Unsigned(std::uint64_t value) { Append(value); }

void Writer::Number(double value)
{
    // NaN ends here too. Null() calls Separate itself, so this has to return before Append does so
    // again.
    if (!std::isfinite(value))
        return Null(); // JSON has no infinities
    Append(value);
}

void Writer::String(std::string_view value)
{
    Separate();
    out_ += '"';
    for (char c : value) {
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out_ += escape;
            } else {
                out_ += c;
            }
        }
    }
    out_ += '"';
}

void Writer::Key(std::string_view key)
{
    String(key);
    out_ += ':';
    afterKey_ = true;
}

} // namespace velmoro::Json::detail
