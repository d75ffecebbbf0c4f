#pragma once

// The scene's look: the palette and frame of platform/ui/Theme.h, and the type sizes, spacings
// and shapes every page builds with. Values are logical pixels of the portrait frame.

#include "platform/ui/Theme.h"

namespace velmoro::theme {

// Type (DejaVu Sans).
inline constexpr float kPageTitleSize = 24; // page titles, the watch's name
inline constexpr float kBarTitleSize = 22; // the watches list's title bar
inline constexpr float kHeadingSize = 20; // form headings, the user's name
inline constexpr float kItemTitleSize = 18; // list and card titles, help sentences
inline constexpr float kSubtitleSize = 16; // small headings, the pop-up's message
inline constexpr float kBodySize = 15; // running text
inline constexpr float kCaptionSize = 14; // captions, prices, info rows
inline constexpr float kMenuLabelSize = 11; // the bottom menu's labels

// Frame and spacing.
inline constexpr float kWidth = static_cast<float>(kFrameWidth);
inline constexpr float kHeight = static_cast<float>(kFrameHeight);
inline constexpr float kMenuHeight = 64; // the bottom menu; pages fill the space above it
inline constexpr float kMargin = 16; // between the frame's edges and the content
inline constexpr float kGap = 12; // between tiles and cards
inline constexpr float kCornerRadius = 12; // cards and tiles
inline constexpr float kTouchSize = 44; // the area an icon control takes taps in
inline constexpr float kIconSize = 24;

// Tints.
inline constexpr Color kPressedTint = Color::FromRgb(200, 200, 200, 0.4f); // an icon control held down
inline constexpr Color kTitlePlate = {0.18f, 0.2f, 0.35f, 0.85f}; // under a title laid over a picture
inline constexpr Color kDim = {0.1f, 0.11f, 0.18f, 0.55f}; // over the page under the pop-up

} // namespace velmoro::theme
