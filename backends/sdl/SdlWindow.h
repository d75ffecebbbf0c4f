#pragma once

// The desktop window: SDL2 with an OpenGL 3.3 core context, high-DPI aware, paced by vsync
// when the driver offers it. Text input is on for the window's life. It opens at the size asked
// for, made smaller where the screen has less room, and can be resized down to minimumScale of
// that size: below it text would be too small to read.

#include "platform/Math.h"
#include "platform/Result.h"
#include "platform/Texture.h"

#include <memory>
#include <string>

struct SDL_Window;

namespace velmoro {

class SdlInput;

class SdlWindow {
public:
    static constexpr float kMinimumScale = 0.75f;

    // Fails when there is no display or no OpenGL 3.3 core context, saying which.
    static Result<std::unique_ptr<SdlWindow>> Create(const std::string& title, int widthPoints, int heightPoints);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Hands every pending event to `input`; false once the user closed the window.
    bool PollEvents(SdlInput& input);
    // Sleeps until an event is waiting or `seconds` have passed; true when one is waiting.
    bool WaitForEvent(double seconds);
    // False while the window is minimised or hidden: nothing it draws can be seen.
    bool visible() const { return visible_; }
    // True once after the window was resized, shown again or uncovered: what it shows must be
    // put there again, even if nothing in the app changed.
    bool TakeExposed()
    {
        bool exposed = exposed_;
        exposed_ = false;
        return exposed;
    }
    void Swap();
    // Puts only the part x, y, width × height (pixels, lower-left origin) of the back buffer on
    // screen; the rest of the window keeps what it shows. False, doing nothing, where the window
    // cannot (then Swap shows all of it). Only with software OpenGL, where a swap copies the whole
    // window into the display's memory, and a 3D view in motion changes a third of it: there the
    // window copies the part alone (GLX_MESA_copy_sub_buffer). The back buffer is left as it was.
    bool SwapPart(int x, int y, int width, int height);
    bool swapsParts() const { return copySubBuffer_ != nullptr; }
    // The picture the desktop shows for the window (task bar, switcher); RGBA8.
    void SetIcon(const Texture& icon);
    // Brings the window to the front, as when a link was handed to the running app.
    void Raise();
    // The title bar's text (and what a task switcher lists); a no-op when it says that already.
    void SetTitle(const std::string& title);

    Vector2 windowSize() const; // points
    Vector2 drawableSize() const; // pixels
    bool vsync() const { return vsync_; }
    // The display's refresh rate, 60 when unknown.
    int refreshRate() const;

private:
    SdlWindow() = default;
    void FindPartSwap();
    // glXCopySubBufferMESA with the X display and window it copies on, when there is one.
    using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
    CopySubBuffer copySubBuffer_ = nullptr;
    void* display_ = nullptr; // the X display's, not ours
    unsigned long drawable_ = 0;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool vsync_ = false;
    bool visible_ = true;
    bool exposed_ = true;
    std::string title_;
};

} // namespace velmoro
