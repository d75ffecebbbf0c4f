#pragma once
// Compact JSON text written straight into a string, for the catalogue's answers: building a tree
// of values first cost most of a request's time in allocations. Keys and values go in the order
// they are written; text is escaped, and bytes that are not UTF-8 become U+FFFD, so the output
// is always valid JSON.

#include <cstdint>
#include <string>
#include <string_view>

namespace catalogue {

class JsonWriter {
public:
    JsonWriter() { out_.reserve(1024); }

    JsonWriter& BeginObject() { return Open('{'); }
    JsonWriter& EndObject() { return Close('}'); }
    JsonWriter& BeginArray() { return Open('['); }
    JsonWriter& EndArray() { return Close(']'); }
    JsonWriter& Key(std::string_view name);

    JsonWriter& String(std::string_view text);
    JsonWriter& Int(std::int64_t value);
    JsonWriter& Bool(bool value);

    // Key and value at once.
    template <class T>
    JsonWriter& Field(std::string_view name, const T& value)
    {
        Key(name);
        if constexpr (std::is_same_v<T, bool>) {
            return Bool(value);
        } else if constexpr (std::is_integral_v<T>) {
            return Int(static_cast<std::int64_t>(value));
        } else {
            return String(value);
        }
    }

    // Bytes written so far: where the next value starts, once its key is written.
    std::size_t Size() const { return out_.size(); }
    std::string Take() { return std::move(out_); }

private:
    JsonWriter& Open(char bracket);
    JsonWriter& Close(char bracket);
    void Separate();

    std::string out_;
    bool need_comma_ = false;
};

} // namespace catalogue
