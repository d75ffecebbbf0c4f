#pragma once

// A GL program made of one vertex and one fragment shader, as every renderer here builds its
// own. On failure nothing is left behind, and the reason names the program: "the <what> shader
// did not compile: <the driver's log>" (or "did not link: ...").

#include "GlHeaders.h"
#include "platform/Result.h"

#include <string_view>

namespace velmoro {

// A vertex shader for passes over a whole target: drawn as three vertices without a buffer, one
// triangle that covers the target.
inline constexpr std::string_view kFullScreenTriangleVertex = R"(#version 330 core
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

Result<GLuint> LinkProgram(std::string_view vertex, std::string_view fragment, std::string_view what);

} // namespace velmoro
