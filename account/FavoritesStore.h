#pragma once

// The local favorites store: the ids of the user's favorite watches, kept in the stored settings
// exactly as the app has always written them, so that a file of any earlier version reads the
// same:
//   - "favoriteWatchesCount" holds N (absent: 0);
//   - of the slots "FaworitWatch0" to "FaworitWatch<N>", N hold one id each and one is empty;
//     slot order is list order;
//   - an add writes slot N + 1 and then N + 1 as the count (so in a fresh store the first id
//     lands in slot 1), a removal writes the remaining ids again compactly from slot 0.
//
// The slots are read once, when the store is made; from then on the store keeps the same list in
// memory beside a set of its ids, and every change writes the keys through at once. So "is this
// watch a favorite" costs one hash look-up whatever the number of favorites, and building a list
// of N rows asks it N times in linear time. This is the only writer of these keys: a change made
// to them behind its back is not seen until the next store is made (the next scene).
//
// Not owned: the settings outlive the store. Main thread only, as the settings are.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace velmoro {

class StoredSettings;

class FavoritesStore {
public:
    explicit FavoritesStore(StoredSettings& settings);

    // N, the stored count.
    std::int32_t Count() const { return count_; }
    // The ids in slot order.
    const std::vector<std::int32_t>& Ids() const { return ids_; }
    bool Contains(std::int32_t watchID) const { return members_.contains(watchID); }

    // Records the id; false when it was recorded already.
    bool Add(std::int32_t watchID);
    // Takes the first occurrence of the id out; false when it was not recorded.
    bool Remove(std::int32_t watchID);
    // Deletes every slot from 0 to N and stores 0 as the count.
    void Clear();

private:
    StoredSettings& settings_; // not owned
    std::int32_t count_ = 0;
    std::vector<std::int32_t> ids_;
    // How often each id stands in the slots: once, unless a damaged file holds it twice.
    std::unordered_map<std::int32_t, int> members_;
};

} // namespace velmoro
