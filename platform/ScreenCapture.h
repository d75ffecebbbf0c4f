#pragma once

// Reads back the last frame the renderer drew. Call it from a task waiting for the end of the
// frame (EndOfFrame) to get the frame drawn in that same frame's render phase; called earlier it
// returns the previous frame. The shell installs the implementation in the service registry.

#include "Texture.h"

namespace velmoro {

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // A new RGB8 texture of the drawable's size, rows from the bottom row up; null when nothing
    // has been drawn yet (no window and no offscreen target, or before the first frame).
    virtual TexturePtr CaptureScreen() = 0;
    // The same frame as the app drew it, without the system's notices over it (a toast): what a
    // photo of the app's screen holds.
    virtual TexturePtr CaptureAppScreen() { return CaptureScreen(); }
    // The same picture as CaptureAppScreen, drawn again offscreen at `pixelsPerPoint` pixels per
    // point of the phone's screen (a photo as sharp as the phone's own screen is), RGB8, rows from
    // the bottom up; where that cannot be drawn, CaptureAppScreen's.
    virtual TexturePtr CapturePhoto(float pixelsPerPoint)
    {
        (void)pixelsPerPoint;
        return CaptureAppScreen();
    }
};

} // namespace velmoro
