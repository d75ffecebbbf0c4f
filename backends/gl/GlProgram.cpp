/*
 * Builds a GL program from two shader sources and turns driver failures into readable errors.
 * LinkProgram compiles both stages through Compile, links them and returns a program that the
 * caller must delete. A GL context has to be current.
 */
#include "GlProgram.h"

#include "platform/Log.h"

namespace velmoro {

namespace {

Result<GLuint> Compile(GLenum type, std::string_view source, std::string_view what)
{
    GLuint shader = glCreateShader(type);
    const char* text = source.data();
    // The length is passed because a string_view need not end in a zero byte.
    const auto length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Longer logs are cut to fit; GL ends the text with a zero.
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        return Error{Log::Concat("the ", what, " shader did not compile: ", log)};
    }
    return shader;
}

} // namespace

Result<GLuint> LinkProgram(std::string_view vertex, std::string_view fragment, std::string_view what)
{
    Result<GLuint> vs = Compile(GL_VERTEX_SHADER, vertex, what);
    Result<GLuint> fs = Compile(GL_FRAGMENT_SHADER, fragment, what);
    // Both stages have been tried by now, so the one that did compile must be deleted here. If
    // both failed, the vertex error is the one reported.
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs.value());
        if (fs)
            glDeleteShader(fs.value());
        return Error{vs ? fs.error() : vs.error()};
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs.value());
    glAttachShader(program, fs.value());
    glLinkProgram(program);
    // Attached shaders are only marked for deletion and go when the program does, so this is right
    // whether or not the link worked.
    glDeleteShader(vs.value());
    glDeleteShader(fs.value());
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        return Error{Log::Concat("the ", what, " shader did not link: ", log)};
    }
    return program;
}

} // namespace velmoro
