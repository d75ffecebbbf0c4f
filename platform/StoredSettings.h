#pragma once

// Key-value settings kept across restarts: integers and strings under text keys. Reads come
// from memory; writes are visible to the next read at once and reach the disk at the end of the
// frame, all writes of one frame together, so an update of several keys is never half applied.
// The keys "access_token" and "refresh_token" are credentials: they are held in the protected
// credential store instead, through this same interface. Main thread only.
// Installed as engine.services().Get<StoredSettings>().

#include "platform/Result.h"

#include <string>
#include <string_view>

namespace velmoro {

class StoredSettings {
public:
    virtual ~StoredSettings() = default;

    // A key holding the other type reads as the default.
    virtual int GetInt(std::string_view key, int defaultValue = 0) const = 0;
    virtual void SetInt(std::string_view key, int value) = 0;
    virtual std::string GetString(std::string_view key, std::string_view defaultValue = {}) const = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;

    virtual bool HasKey(std::string_view key) const = 0;
    virtual void DeleteKey(std::string_view key) = 0;
    // Every key, credentials included.
    virtual void DeleteAll() = 0;

    // Commits the writes made so far now instead of at the end of the frame. Fails (and says so
    // in the log too, as commits at the end of a frame do) when they could not be stored; they
    // stay pending for the next attempt.
    virtual Result<void> Save() = 0;
};

} // namespace velmoro
