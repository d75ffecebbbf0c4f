/*
 * Keeps each setting in one map as either an int or a string. A set replaces the value whatever
 * type it had, and a get of the other type gives the default, with no conversion.
 */
#pragma once

// Stored settings in memory, for tests and benchmarks that need no database.

#include "platform/StoredSettings.h"

#include <map>
#include <string>
#include <variant>

namespace velmoro::test {

class MemorySettings final : public StoredSettings {
public:
    // std::less<> lets find take a string_view as it is; operator[] needs a real string, so the
    // setters build one.
    std::map<std::string, std::variant<int, std::string>, std::less<>> values;
    int GetInt(std::string_view key, int defaultValue) const override
    {
        auto it = values.find(key);
        // After SetString("size", "7"), GetInt("size", 3) returns 3.
        return it != values.end() && std::holds_alternative<int>(it->second) ? std::get<int>(it->second) : defaultValue;
    }
    void SetInt(std::string_view key, int value) override { values[std::string(key)] = value; }
    std::string GetString(std::string_view key, std::string_view defaultValue) const override
    {
        auto it = values.find(key);
        return it != values.end() && std::holds_alternative<std::string>(it->second) ? std::get<std::string>(it->second)
                                                                                     : std::string(defaultValue);
    }
    void SetString(std::string_view key, std::string_view value) override
    {
        values[std::string(key)] = std::string(value);
    }
    bool HasKey(std::string_view key) const override { return values.find(key) != values.end(); }
    void DeleteKey(std::string_view key) override
    {
        if (auto it = values.find(key); it != values.end())
            values.erase(it);
    }
    void DeleteAll() override { values.clear(); }
    // Nothing to write out: the map is the only copy.
    Result<void> Save() override { return {}; }
};

} // namespace velmoro::test
