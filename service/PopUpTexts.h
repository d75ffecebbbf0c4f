#pragma once

// What the pop-up tells the shopper when something asked of the shop did not come, in one place
// so that every request family says the same thing for the same failure.
//
// The words follow what is known of the failure: the machine has no network at all (the
// reachability check says so); the network is up but the shop does not answer or answers that
// it is failing (no connection, a timeout, a 5xx); or an answer came that cannot be used (a body
// that cannot be read, an error status for what was asked). A watch's 3D model that cannot be
// shown is no request to repeat: it says so, and the page stays usable without it.

namespace velmoro::popup_texts {

inline constexpr const char* kNoNetwork = "Please check your internet connection and retry!";
inline constexpr const char* kShopUnreachable = "The shop cannot be reached right now. Please try again in a moment.";
inline constexpr const char* kShopFault = "Something went wrong on the shop's side. Please try again later.";
inline constexpr const char* kTryAgain = "Try again";

inline constexpr const char* kModelUnavailable = "Sorry, the 3D model of this watch cannot be shown.";
inline constexpr const char* kOk = "Ok";

} // namespace velmoro::popup_texts
