#pragma once

// Tells the service of every change of the user's favorites: "add-favorite" and
// "delete-favorite" on a watch, with the bearer token. A failed action offers "Try again",
// which sends the same action once more; the local store keeps what the toggle set.

#include "account/AccountRecords.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Task.h"

#include <cstdint>

namespace velmoro {

class FavoritesRequestController final : public Component {
public:
    static inline Ref<FavoritesRequestController> Instance;

    void FaworitActionRequest(std::int32_t watchId, FavoritReqType type);
    Task IFaworitActionRequest(std::int32_t watchId, FavoritReqType type);

protected:
    void Awake() override { Instance = this; }
};

} // namespace velmoro
