/*
 * Resets an animation bool as soon as the state of the same name is entered, so that setting it
 * asks for one change only. The link between the two is the name alone. The hook adds no fields of
 * its own and works on the machine it is handed, so one instance can serve several states, as it
 * does for both faces of the AR/photo button.
 */
#pragma once

// The state hook that makes the app's animation bools one-shot triggers: on entering a state
// named like one of the app's bools, that bool is set back to false on the machine that entered.

#include "platform/anim/StateHook.h"

#include <array>
#include <string_view>

namespace velmoro {

class CategoryContentChooserAnimatorController final : public StateHook {
public:
    // A bool whose name is not listed is left set by this hook. The size is written out: a further
    // name needs a higher number to compile, and a number too high leaves empty names at the end.
    static constexpr std::array<std::string_view, 18> kNames = {"CategoryToShop",
                                                                "CategoryToBrand",
                                                                "ShopToCategory",
                                                                "ShopToBrand",
                                                                "BrandToCategory",
                                                                "BrandToShop",
                                                                "FromCategoryToWatcheslist",
                                                                "FromWatcheslistToCategory",
                                                                "CategoriesSatandartState",
                                                                "FromFavoritesToOrders",
                                                                "FromOrdersToFavorites",
                                                                "SwitchToAR",
                                                                "SwitchToPhoto",
                                                                "ARand3DViewOpen",
                                                                "ARand3DViewClose",
                                                                "WatchPageViewToFullScreen",
                                                                "OpenQualitySetteings",
                                                                "CloseQualitySetteings"};

    // Entering "SwitchToPhoto" clears that bool and leaves "SwitchToAR" as it was.
    void OnStateEnter(AnimationStateMachine& machine, const StateInfo& state, int layer) override;
};

} // namespace velmoro
