#pragma once

// What the window's title says: the page the shopper looks at, then the app, the way desktop
// apps name their documents ("Solenne Meridian 43 – Velmoro", "Catalogue – Velmoro"). The shell
// asks after every frame and sets it when it changed.

#include <string>

namespace velmoro {

inline constexpr const char* kAppTitle = "Velmoro";

// From the scene's controllers; just the app's name before the shop is loaded.
std::string PageTitle();

} // namespace velmoro
