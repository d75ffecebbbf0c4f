/*
 * Keeps the favorites list in memory in step with its numbered slots in the settings. The
 * constructor fills ids_ and members_ from the slots; Add, Remove and Clear then update keys,
 * list, set and count together, so look-ups need no settings read.
 */
#include "FavoritesStore.h"

#include "platform/StoredSettings.h"

#include <algorithm>
#include <string>

namespace velmoro {

namespace {

constexpr const char* kCountKey = "favoriteWatchesCount";

std::string SlotKey(std::int32_t slot) { return "FaworitWatch" + std::to_string(slot); }

} // namespace

FavoritesStore::FavoritesStore(StoredSettings& settings) : settings_(settings), count_(settings.GetInt(kCountKey, 0))
{
    // Slot N is included because of the gap: with ids compacted into 0 to 2, the next add writes
    // slot 4 and leaves 3 empty.
    for (std::int32_t slot = 0; slot <= count_; ++slot)
        if (const std::string key = SlotKey(slot); settings_.HasKey(key)) {
            const std::int32_t id = settings_.GetInt(key, 0);
            ids_.push_back(id);
            ++members_[id];
        }
}

bool FavoritesStore::Add(std::int32_t watchID)
{
    if (Contains(watchID))
        return false;
    settings_.SetInt(SlotKey(count_ + 1), watchID);
    settings_.SetInt(kCountKey, count_ + 1);
    ++count_;
    ids_.push_back(watchID);
    members_[watchID] = 1;
    return true;
}

bool FavoritesStore::Remove(std::int32_t watchID)
{
    auto member = members_.find(watchID);
    if (member == members_.end())
        return false;
    // Old slots go before the rewrite: removing B from A, B, C in slots 1 to 3 refills only 0 and
    // 1, and a B left in 2 would load again.
    for (std::int32_t slot = 0; slot <= static_cast<std::int32_t>(ids_.size()); ++slot)
        settings_.DeleteKey(SlotKey(slot));
    ids_.erase(std::find(ids_.begin(), ids_.end(), watchID));
    // An id loaded twice stays a favorite until its second removal.
    if (--member->second == 0)
        members_.erase(member);
    for (std::size_t slot = 0; slot < ids_.size(); ++slot)
        settings_.SetInt(SlotKey(static_cast<std::int32_t>(slot)), ids_[slot]);
    count_ = static_cast<std::int32_t>(ids_.size());
    settings_.SetInt(kCountKey, count_);
    return true;
}

void FavoritesStore::Clear()
{
    for (std::int32_t slot = 0; slot <= count_; ++slot)
        settings_.DeleteKey(SlotKey(slot));
    settings_.SetInt(kCountKey, 0);
    count_ = 0;
    ids_.clear();
    members_.clear();
}

} // namespace velmoro
