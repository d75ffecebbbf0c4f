#pragma once

// A GL program made of one vertex and one fragment shader, as every renderer here builds its
// own. On failure nothing is left behind, and the reason names the program: "the <what> shader
// did not compile: <the driver's log>" (or "did not link: ...").

#include "GlHeaders.h"
#include "platform/Result.h"

#include <string_view>

namespace velmoro {

Result<GLuint> LinkProgram(std::string_view vertex, std::string_view fragment, std::string_view what);

} // namespace velmoro
