/*
 * Opens the desktop window with its OpenGL context, feeds events to SdlInput and puts finished
 * frames on screen. Create works in a fixed order: hints and the thread limit, video start,
 * context attributes, window, context, then what needs a current context (vsync and the search for
 * a partial swap). PollEvents keeps the input's geometry and the visible and exposed flags up to
 * date, and Swap or SwapPart shows what was drawn. The destructor shuts down SDL as a whole, so
 * nothing else may use SDL after it.
 */
#include "SdlWindow.h"

#include "SdlInput.h"
#include "backends/gl/GlDriver.h"
#include "backends/gl/GlHeaders.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace velmoro {

Result<std::unique_ptr<SdlWindow>> SdlWindow::Create(const std::string& title, int widthPoints, int heightPoints)
{
    // Touches are touches and the mouse is the mouse: neither is synthesised from the other.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // SDL reads hints when it starts up or opens a window, so they are set before both.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // By default SDL asks an X11 compositor to step aside for the window; "0" leaves compositing
    // on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    LimitSoftwareRasterThreads(); // before the GL library is loaded with the window
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return Error{std::string("no display: ") + SDL_GetError()};
    // Attributes only affect windows and contexts made after them, so they come before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    // A screen with less room than the phone's size gets a smaller phone, whole and in view.
    float fit = 1.0f;
    if (SDL_Rect usable; SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        constexpr int kMargin = 48; // the title bar and a little air
        // A 400 × 800 phone on a screen with 1366 × 728 usable gets (728 - 48) / 800 = 0.85, a
        // window of 340 × 680.
        fit = std::min({1.0f, static_cast<float>(usable.w - kMargin) / static_cast<float>(widthPoints),
                        static_cast<float>(usable.h - kMargin) / static_cast<float>(heightPoints)});
        // On a very small screen readability wins over fitting: a computed 0.57 becomes 0.75.
        fit = std::max(fit, kMinimumScale);
    }
    auto scaled = [](int points, float by) { return static_cast<int>(std::lround(static_cast<float>(points) * by)); };

    std::unique_ptr<SdlWindow> window(new SdlWindow());
    window->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       scaled(widthPoints, fit), scaled(heightPoints, fit),
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!window->window_) {
        std::string reason = std::string("cannot open a window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return Error{reason};
    }
    SDL_SetWindowMinimumSize(window->window_, scaled(widthPoints, kMinimumScale), scaled(heightPoints, kMinimumScale));
    // If this fails, the half-made SdlWindow goes out of scope and its destructor closes the
    // window.
    window->context_ = SDL_GL_CreateContext(window->window_);
    if (!window->context_)
        return Error{std::string("no OpenGL 3.3 core context: ") + SDL_GetError()};
    SDL_GL_MakeCurrent(window->window_, window->context_);
    KeepGlDriverLoaded();
    // Zero means the driver accepted vsync; otherwise vsync() tells the caller that Swap does not
    // pace it.
    window->vsync_ = SDL_GL_SetSwapInterval(1) == 0;
    window->FindPartSwap();
    SDL_StartTextInput();
    return window;
}

SdlWindow::~SdlWindow()
{
    SDL_StopTextInput();
    // The context goes before the window it was made for; either may be null after a failed
    // Create.
    if (context_)
        SDL_GL_DeleteContext(context_);
    if (window_)
        SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    SDL_Quit();
}

bool SdlWindow::PollEvents(SdlInput& input)
{
    bool open = true;
    // Set before the first event, and again on each size change, so that later events in the queue
    // are converted with the new size.
    input.SetGeometry(windowSize(), drawableSize());
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // The queue is drained even after a quit, so input that came with it still arrives.
        if (event.type == SDL_QUIT)
            open = false;
        else if (event.type == SDL_WINDOWEVENT)
            switch (event.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                input.SetGeometry(windowSize(), drawableSize());
                exposed_ = true;
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN: visible_ = false; break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                visible_ = true;
                exposed_ = true;
                break;
            case SDL_WINDOWEVENT_EXPOSED: exposed_ = true; break;
            default: break;
            }
        input.HandleEvent(event);
    }
    return open;
}

bool SdlWindow::WaitForEvent(double seconds)
{
    // Fractions are cut off: 0.0005 s polls without sleeping, and a negative time counts as 0. The
    // null event below leaves what arrived in the queue for PollEvents.
    int milliseconds = std::max(0, static_cast<int>(seconds * 1000.0));
    return SDL_WaitEventTimeout(nullptr, milliseconds) == 1;
}

void SdlWindow::Swap() { SDL_GL_SwapWindow(window_); }

// Fills copySubBuffer_ only for a software renderer on X11 with the extension; otherwise it stays
// null and SwapPart returns false. glGetString needs the context to be current.
void SdlWindow::FindPartSwap()
{
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = renderer ? renderer : "";
    const bool software = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version, so it must be filled in first.
    SDL_VERSION(&info.version);
    if (!software || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    using QueryExtensions = const char* (*)(Display*, int);
    auto query = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    const char* extensions = query ? query(info.info.x11.display, DefaultScreen(info.info.x11.display)) : nullptr;
    if (!extensions || !std::strstr(extensions, "GLX_MESA_copy_sub_buffer"))
        return;
    copySubBuffer_ = reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    display_ = info.info.x11.display;
    drawable_ = info.info.x11.window;
}

bool SdlWindow::SwapPart(int x, int y, int width, int height)
{
    if (!copySubBuffer_ || width <= 0 || height <= 0)
        return false;
    copySubBuffer_(display_, drawable_, x, y, width, height);
    return true;
}

void SdlWindow::SetIcon(const Texture& icon)
{
    if (icon.format() != TextureFormat::RGBA8 || icon.width() <= 0)
        return;
    // SDL wants rows from the top; ours are stored from the bottom.
    const int width = icon.width(), height = icon.height();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    auto* target = static_cast<std::uint8_t*>(surface->pixels);
    // Flips the rows: with height 3, target row 0 takes source row 2. The target steps by pitch,
    // which may be wider than rowBytes.
    for (int row = 0; row < height; ++row)
        std::memcpy(target + static_cast<std::size_t>(row) * static_cast<std::size_t>(surface->pitch),
                    icon.pixels().data() + static_cast<std::size_t>(height - 1 - row) * rowBytes, rowBytes);
    // SDL keeps a copy of its own, so the surface can be freed at once.
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
}

void SdlWindow::Raise()
{
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
}

void SdlWindow::SetTitle(const std::string& title)
{
    if (title == title_)
        return;
    title_ = title;
    SDL_SetWindowTitle(window_, title_.c_str());
}

Vector2 SdlWindow::windowSize() const
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

Vector2 SdlWindow::drawableSize() const
{
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

int SdlWindow::refreshRate() const
{
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window_);
    // A rate of 0 is SDL's way of saying unknown, hence the fallback.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 60;
}

} // namespace velmoro
