#pragma once

// The app's icon: a watch face on a navy tile, described once as a few shapes and put out both
// as pixels at any size (the window's icon, the PNG icons installed for the desktop) and as an
// SVG document (the scalable icon). The drawing works in a 512 x 512 box.

#include "platform/Texture.h"

#include <string>

namespace velmoro {

class AppIcon {
public:
    static constexpr float kBox = 512.0f;
    // The sizes a desktop's icon theme looks for, in pixels.
    static constexpr int kThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

    // The icon at `size` x `size` pixels, RGBA with transparent corners, anti-aliased.
    static Texture Draw(int size);
    // The same icon as a standalone SVG document.
    static std::string Svg();
};

} // namespace velmoro
