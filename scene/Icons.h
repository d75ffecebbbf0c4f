#pragma once

// The app's icons and pictures, drawn in code into textures: simple line drawings with 2 px
// strokes, anti-aliased, on a transparent background.

#include "platform/DrawList.h"
#include "platform/Texture.h"

namespace velmoro::icons {

TexturePtr Home(Color color);
TexturePtr Catalogue(Color color);
TexturePtr Profile(Color color);
TexturePtr Settings(Color color);
TexturePtr BackArrow(Color color);
TexturePtr Heart(Color color);
TexturePtr HeartFilled(Color color);
TexturePtr Bag(Color color);
TexturePtr Close(Color color);
// Sharing: a tray with an arrow going up out of it.
TexturePtr Share(Color color);
// The pop-up's picture for connectivity failures: a broken signal.
TexturePtr NoConnection(Color color);
// The pop-up's picture for favorites while nobody is logged in: a heart with a person.
TexturePtr LogIn(Color color);
// The help pages' pictures.
TexturePtr HelpBrowse(Color color);
TexturePtr HelpWatch(Color color);
TexturePtr HelpTry(Color color);
// The viewer's photo control: a camera.
TexturePtr Camera(Color color);
// The printed marker, as a small filled glyph of its squares.
TexturePtr Marker(Color color, int size);

} // namespace velmoro::icons
