// The JSON backend: the one place that parses JSON (nlohmann/json) for Json::Read. Everything
// else sees a parsed body through the opaque views of platform/Json.h.

#include "platform/Json.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace velmoro::Json::detail {

struct Document::Impl {
    nlohmann::json root;
};

namespace {

const nlohmann::json& Node(Value value) { return *static_cast<const nlohmann::json*>(value.node); }

// The deepest nesting of objects and arrays in `body`, stopping early past `limit`. Run before
// parsing, so a hostile body cannot make any later step walk a deep tree.
int NestingDepth(std::string_view body, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest && (deepest = depth) > limit)
                return deepest;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Value Document::root() const { return Value{&impl_->root}; }

Result<Document> Document::Parse(std::string_view body, int maxDepth)
{
    if (NestingDepth(body, maxDepth) > maxDepth)
        return Result<Document>::Failure("JSON data error: the body nests deeper than " + std::to_string(maxDepth) +
                                         " levels");
    auto impl = std::make_unique<Impl>();
    try {
        impl->root = nlohmann::json::parse(body.begin(), body.end());
    } catch (const nlohmann::json::parse_error& error) {
        // The library's own messages quote the body; ours only say where or what broke.
        return Result<Document>::Failure("JSON data error: malformed JSON at byte " + std::to_string(error.byte));
    } catch (const nlohmann::json::out_of_range&) {
        // A number beyond what a double holds ("1e400"): a data error like any other.
        return Result<Document>::Failure("JSON data error: a number is out of range");
    } catch (const nlohmann::json::exception&) {
        return Result<Document>::Failure("JSON data error: the body cannot be read");
    }
    return Document(std::move(impl));
}

Kind KindOf(Value value)
{
    if (value.node == nullptr)
        return Kind::Absent;
    switch (Node(value).type()) {
    case nlohmann::json::value_t::null: return Kind::Null;
    case nlohmann::json::value_t::boolean: return Kind::Bool;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return Kind::Integer;
    case nlohmann::json::value_t::number_float: return Kind::Float;
    case nlohmann::json::value_t::string: return Kind::String;
    case nlohmann::json::value_t::array: return Kind::Array;
    case nlohmann::json::value_t::object: return Kind::Object;
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: break;
    }
    return Kind::Null;
}

bool AsBool(Value value) { return Node(value).get<bool>(); }

bool AsInt64(Value value, std::int64_t& out)
{
    const nlohmann::json& node = Node(value);
    if (node.is_number_integer() && !node.is_number_unsigned()) {
        out = node.get<std::int64_t>();
        return true;
    }
    if (node.is_number_unsigned()) {
        const auto number = node.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(number);
        return true;
    }
    const double number = node.get<double>();
    if (std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return false;
    out = static_cast<std::int64_t>(number);
    return true;
}

double AsDouble(Value value) { return Node(value).get<double>(); }

std::string_view AsString(Value value) { return Node(value).get_ref<const std::string&>(); }

std::size_t Size(Value array) { return Node(array).size(); }

Value At(Value array, std::size_t index) { return Value{&Node(array)[index]}; }

Value Member(Value object, std::string_view key)
{
    const nlohmann::json& node = Node(object);
    auto it = node.find(key);
    return it == node.end() ? Value{} : Value{&*it};
}

} // namespace velmoro::Json::detail
