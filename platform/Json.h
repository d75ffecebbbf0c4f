#pragma once

// Reading service answers into records, and writing records back as JSON.
//
//     struct Option {
//         std::string name, link, value;
//         VELMORO_FIELDS(name, link, value)
//     };
//     JsonResult<Watches> page = Json::Read<Watches>(request->text());
//     if (!page.ok()) Log::Error(page.error());
//
// A record declares its fields once with VELMORO_FIELDS; each field is read from the JSON key
// spelled exactly like it. Keys without a field are ignored; a field whose key is absent, or
// holds null, keeps its default. Field types: bool, integers (32-bit as a rule; a value out of
// the field's range is an error), floating point, std::string, enumerations (as their integer
// values), nested records, std::optional<T> (absent or null: empty) and std::vector<T> of any of
// these. A malformed body, a value of another JSON type than its field (a number sent as text,
// text sent as a number) or nesting deeper than kMaxDepth makes the whole body a data error,
// whose message names the place ("watches[3].price") but never quotes the body.
// The grammar is strict: text must be valid UTF-8, a number beyond a double's range is an error,
// bodies longer than 256 MiB are refused, and of a key written twice the last counts.
//
// One exception keeps a page usable: a record inside a list that cannot be read (a price sent as
// a number, an id beyond 32 bits) is left out of the list and logged with its place, and the
// rest of the body is read as usual. A list of plain values has no such exception.
//
// The parsing itself lives in the JSON backend (backends/JsonDocument.cpp); these templates only
// walk the declared fields.

#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// VELMORO_FIELDS(a, b, c) expands to member templates that visit ("a", a), ("b", b), ("c", c).
#define VELMORO_JSON_PARENS ()
#define VELMORO_JSON_EXPAND(...) VELMORO_JSON_EXPAND3(VELMORO_JSON_EXPAND3(VELMORO_JSON_EXPAND3(__VA_ARGS__)))
#define VELMORO_JSON_EXPAND3(...) VELMORO_JSON_EXPAND2(VELMORO_JSON_EXPAND2(VELMORO_JSON_EXPAND2(__VA_ARGS__)))
#define VELMORO_JSON_EXPAND2(...) VELMORO_JSON_EXPAND1(VELMORO_JSON_EXPAND1(VELMORO_JSON_EXPAND1(__VA_ARGS__)))
#define VELMORO_JSON_EXPAND1(...) __VA_ARGS__
#define VELMORO_JSON_FOR_EACH(macro, ...)                                                                              \
    __VA_OPT__(VELMORO_JSON_EXPAND(VELMORO_JSON_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define VELMORO_JSON_FOR_EACH_HELPER(macro, first, ...)                                                                \
    macro(first) __VA_OPT__(VELMORO_JSON_FOR_EACH_AGAIN VELMORO_JSON_PARENS(macro, __VA_ARGS__))
#define VELMORO_JSON_FOR_EACH_AGAIN() VELMORO_JSON_FOR_EACH_HELPER
#define VELMORO_JSON_VISIT_ONE(field) visit(#field, field);

#define VELMORO_FIELDS(...)                                                                                            \
    using VelmoroJsonFields = void;                                                                                    \
    template <class Visitor>                                                                                           \
    void VisitFields(Visitor&& visit)                                                                                  \
    {                                                                                                                  \
        VELMORO_JSON_FOR_EACH(VELMORO_JSON_VISIT_ONE, __VA_ARGS__)                                                     \
    }                                                                                                                  \
    template <class Visitor>                                                                                           \
    void VisitFields(Visitor&& visit) const                                                                            \
    {                                                                                                                  \
        VELMORO_JSON_FOR_EACH(VELMORO_JSON_VISIT_ONE, __VA_ARGS__)                                                     \
    }

namespace velmoro {

template <class T>
using JsonResult = Result<T>;

namespace Json {

// How deep objects and arrays may nest in a body that is read.
inline constexpr int kMaxDepth = 64;

template <class T>
concept Record = requires
{
    typename T::VelmoroJsonFields;
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

enum class Kind { Absent, Null, Bool, Integer, Float, String, Array, Object };

// A view of one value inside a parsed Document; valid while the document (and its body) lives.
struct Value {
    const void* node = nullptr; // null: the key is absent
    const void* document = nullptr; // the document the node belongs to
};

Kind KindOf(Value value);
bool AsBool(Value value);
// Integers, and floating-point values that hold a whole number; false when out of range.
bool AsInt64(Value value, std::int64_t& out);
double AsDouble(Value value); // any number
std::string_view AsString(Value value);
std::size_t Size(Value array);
Value At(Value array, std::size_t index);
Value Member(Value object, std::string_view key); // absent when the object has no such key

// A parsed body. It refers to the body's text, which must outlive it.
class Document {
public:
    static Result<Document> Parse(std::string_view body, int maxDepth = kMaxDepth);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();
    Value root() const;

    struct Impl;

private:
    explicit Document(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Walks a document; keeps the path to the value being read and the first error met.
class Reader {
public:
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    void Push(std::string_view key) { path_.push_back({key, 0}); }
    void Push(std::size_t index) { path_.push_back({{}, index + 1}); }
    void Pop() { path_.pop_back(); }
    void Mismatch(const char* expected, Kind found);
    void OutOfRange(const char* expected);
    // Logs the error met inside a list's record and forgets it, so reading goes on without it.
    void LeaveOut();

private:
    struct Step {
        std::string_view key;
        std::size_t indexPlusOne; // 0: a key
    };
    std::string Path() const;
    std::vector<Step> path_;
    std::string error_;
};

template <class T>
void ReadInto(Value value, T& out, Reader& reader)
{
    const Kind kind = KindOf(value);
    if (kind == Kind::Absent || kind == Kind::Null)
        return;
    if constexpr (std::is_same_v<T, bool>) {
        if (kind != Kind::Bool)
            return reader.Mismatch("true or false", kind);
        out = AsBool(value);
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        using Number =
            typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
        std::int64_t number = 0;
        if (kind != Kind::Integer && kind != Kind::Float)
            return reader.Mismatch("an integer", kind);
        if (!AsInt64(value, number))
            return kind == Kind::Integer
                ? reader.OutOfRange(std::is_signed_v<Number> ? "a signed integer" : "an unsigned integer")
                : reader.Mismatch("an integer", kind);
        if (number < static_cast<std::int64_t>(std::numeric_limits<Number>::min()) ||
            (number > 0 &&
             static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<Number>::max())))
            return reader.OutOfRange(std::is_signed_v<Number> ? "a signed integer" : "an unsigned integer");
        out = static_cast<T>(static_cast<Number>(number));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (kind != Kind::Integer && kind != Kind::Float)
            return reader.Mismatch("a number", kind);
        out = static_cast<T>(AsDouble(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (kind != Kind::String)
            return reader.Mismatch("text", kind);
        out = std::string(AsString(value));
    } else if constexpr (IsOptional<T>::value) {
        typename T::value_type inner{};
        ReadInto(value, inner, reader);
        out = std::move(inner);
    } else if constexpr (IsVector<T>::value) {
        if (kind != Kind::Array)
            return reader.Mismatch("a list", kind);
        const std::size_t size = Size(value);
        out.clear();
        out.reserve(size);
        for (std::size_t i = 0; i < size && !reader.failed(); ++i) {
            typename T::value_type element{};
            reader.Push(i);
            ReadInto(At(value, i), element, reader);
            reader.Pop();
            if constexpr (Record<typename T::value_type>) {
                if (reader.failed()) {
                    reader.LeaveOut();
                    continue;
                }
            }
            out.push_back(std::move(element));
        }
    } else if constexpr (Record<T>) {
        if (kind != Kind::Object)
            return reader.Mismatch("an object", kind);
        out.VisitFields([&](std::string_view key, auto& field) {
            if (reader.failed())
                return;
            Value member = Member(value, key);
            if (member.node == nullptr)
                return;
            reader.Push(key);
            ReadInto(member, field, reader);
            reader.Pop();
        });
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be read from JSON: declare its fields with VELMORO_FIELDS");
    }
}

// Builds JSON text.
class Writer {
public:
    void Null() { Separate(), out_ += "null"; }
    void Bool(bool value) { Separate(), out_ += value ? "true" : "false"; }
    void Integer(std::int64_t value);
    void Unsigned(std::uint64_t value);
    void Number(double value);
    void String(std::string_view value);
    void Key(std::string_view key);
    void BeginObject() { Separate(), out_ += '{', first_ = true; }
    void EndObject() { out_ += '}', first_ = false; }
    void BeginArray() { Separate(), out_ += '[', first_ = true; }
    void EndArray() { out_ += ']', first_ = false; }
    std::string Take() { return std::move(out_); }

private:
    void Separate();
    template <class T>
    void Append(T value);
    std::string out_;
    bool first_ = true;
    bool afterKey_ = false;
};

template <class T>
void WriteValue(const T& value, Writer& writer)
{
    if constexpr (std::is_same_v<T, bool>) {
        writer.Bool(value);
    } else if constexpr (std::is_enum_v<T>) {
        writer.Integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        writer.Integer(value);
    } else if constexpr (std::is_integral_v<T>) {
        writer.Unsigned(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        writer.Number(static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        writer.String(value);
    } else if constexpr (IsOptional<T>::value) {
        if (value)
            WriteValue(*value, writer);
        else
            writer.Null();
    } else if constexpr (IsVector<T>::value) {
        writer.BeginArray();
        for (const auto& element : value)
            WriteValue(element, writer);
        writer.EndArray();
    } else if constexpr (Record<T>) {
        writer.BeginObject();
        value.VisitFields([&](std::string_view key, const auto& field) {
            writer.Key(key);
            WriteValue(field, writer);
        });
        writer.EndObject();
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be written as JSON: declare its fields with VELMORO_FIELDS");
    }
}

} // namespace detail

// Fills a new T from `body`. A body that is no JSON, null, or of another shape than T is an error.
template <class T>
JsonResult<T> Read(std::string_view body)
{
    Result<detail::Document> document = detail::Document::Parse(body, kMaxDepth);
    if (!document.ok())
        return JsonResult<T>::Failure(document.error(), ErrorKind::Data);
    detail::Value root = document.value().root();
    detail::Reader reader;
    if (detail::KindOf(root) == detail::Kind::Null) {
        reader.Mismatch(Record<T> ? "an object" : "a value", detail::Kind::Null);
        return JsonResult<T>::Failure(reader.error(), ErrorKind::Data);
    }
    T out{};
    detail::ReadInto(root, out, reader);
    if (reader.failed())
        return JsonResult<T>::Failure(reader.error(), ErrorKind::Data);
    return out;
}

// The JSON text of a record (or any value the reader takes). Empty optionals are written as null.
template <class T>
std::string Write(const T& value)
{
    detail::Writer writer;
    detail::WriteValue(value, writer);
    return writer.Take();
}

} // namespace Json
} // namespace velmoro
