#pragma once

// An OpenGL 3.3 core context without any window or display server (Mesa's surfaceless
// platform), for headless runs that still draw: screenshots and screen captures work the same
// as with a window. The renderer draws into its own framebuffer, so no surface is needed.

#include "platform/Result.h"

#include <memory>
#include <string>

namespace velmoro {

class EglOffscreenContext {
public:
    // Fails when no such context can be made, saying what failed.
    static Result<std::unique_ptr<EglOffscreenContext>> Create();
    ~EglOffscreenContext();
    EglOffscreenContext(const EglOffscreenContext&) = delete;
    EglOffscreenContext& operator=(const EglOffscreenContext&) = delete;

    void MakeCurrent();
    std::string rendererName() const;

private:
    EglOffscreenContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
};

} // namespace velmoro
