#pragma once

// The app's look as every layer needs it: the palette and the phone frame. The scene's type
// sizes and spacings build on these in scene/Theme.h. Change a value here and the toolkit's
// defaults, the screens' colour sets, the shell's window and the scene all follow.

#include "platform/DrawList.h"
#include "platform/Texture.h"

namespace velmoro::theme {

// Palette.
inline constexpr Color kAccent = Color::FromRgb(46, 52, 88); // navy: current menu button, primary buttons, titles
inline constexpr Color kBackground = Color::White(); // pages
inline constexpr Color kSection = Color::FromRgb(245, 245, 245); // page sections, cards, hover
inline constexpr Color kLine = Color::FromRgb(200, 200, 200); // lines, dots, pressed tint
inline constexpr Color kSecondaryText = Color::FromRgb(107, 111, 128);
inline constexpr Color kPlaceholder = Color::FromRgb(228, 230, 236); // a picture that has not arrived
inline constexpr Color kError = Color::FromRgb(255, 0, 0); // field shadows, "not available"
inline constexpr Color kFieldShadow = {0.5f, 0.5f, 0.5f, 1.0f}; // a field's normal shadow

// A colour as an 8-bit pixel, as screenshots and textures hold it.
constexpr Color32 Pixel(Color color)
{
    auto channel = [](float value) { return static_cast<std::uint8_t>(value * 255.0f + 0.5f); };
    return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}

// The phone frame: a portrait window in logical pixels.
inline constexpr int kFrameWidth = 430;
inline constexpr int kFrameHeight = 932;
inline constexpr Vector2 kFrameSize{static_cast<float>(kFrameWidth), static_cast<float>(kFrameHeight)};

} // namespace velmoro::theme
