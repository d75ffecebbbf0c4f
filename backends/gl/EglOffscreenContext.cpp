/*
 * Opens an EGL display and an OpenGL context that has no surface, and takes both down again.
 * Create runs the EGL steps in order and undoes the earlier ones when a later one fails, so an
 * error leaves neither context nor initialised display. On success the context is already current
 * on the calling thread, and the object owns it together with the display until the destructor
 * runs.
 */
#include "EglOffscreenContext.h"

#include "GlDriver.h"
#include "GlHeaders.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace velmoro {

Result<std::unique_ptr<EglOffscreenContext>> EglOffscreenContext::Create()
{
    // Must come before the context: the driver reads the thread count once, when it starts.
    LimitSoftwareRasterThreads();
    // The function belongs to an EGL extension, so its address is asked for at run time.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return Error{"EGL has no platform displays"};
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return Error{"no surfaceless EGL display"};
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor))
        return Error{"EGL did not initialise"};
    // EGL keeps the chosen API per thread and eglCreateContext obeys it; without this call it
    // would make an OpenGL ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        return Error{"EGL offers no desktop OpenGL"};
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No config is given, since there is no surface whose pixel format it would have to match.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return Error{"no OpenGL 3.3 core context without a surface"};
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        eglTerminate(display);
        return Error{"the offscreen context cannot be made current"};
    }
    // Only works now that the driver module has been loaded by making the context.
    KeepGlDriverLoaded();
    std::unique_ptr<EglOffscreenContext> result(new EglOffscreenContext());
    result->display_ = display;
    result->context_ = context;
    return result;
}

EglOffscreenContext::~EglOffscreenContext()
{
    EGLDisplay display = display_;
    // A context that is still current is only marked for deletion, so it is released first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context_);
    eglTerminate(display);
}

void EglOffscreenContext::MakeCurrent() { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }

std::string EglOffscreenContext::rendererName() const
{
    // glGetString returns null when no context is current; the name is then empty.
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "";
}

} // namespace velmoro
