/*
 * Draws the soft shadow an object leaves on the ground below it into a texture. GroundFrame::Under
 * fits a square patch and a fade height to the object's corners; WorldToGround maps the casters
 * into that patch, and PatchToWorld places a quad in the world to show the result. Draw flattens
 * the casters from above into the first map, darker where they are nearer the ground, then blurs
 * across into the second and along into the caller's texture. Create must succeed before Draw, and
 * all GL work needs a current context.
 */
#include "ContactShadow.h"

#include "GlHeaders.h"
#include "GlProgram.h"
#include "platform/Log.h"

#include <algorithm>
#include <limits>
#include <string>

namespace velmoro {

namespace {

// Flattens the caster along the ground's normal: across and along become clip x and y, and height
// goes on to the fragment shader. Clip z is a constant 0, so a tall object is not cut off by the
// near or far plane.
const char* const kCasterVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uWorldToGround;
out float vHeight;
void main() {
    vec3 g = (uWorldToGround * (uModel * vec4(aPosition, 1.0))).xyz;
    vHeight = g.y;
    gl_Position = vec4(g.x, g.z, 0.0, 1.0);
}
)";

// Closer to the ground is darker; the map keeps the closest (blended by maximum).
const char* const kCasterFragment = R"(#version 330 core
in float vHeight;
out vec4 fragColor;
void main() {
    float c = clamp(1.0 - vHeight, 0.0, 1.0);
    fragColor = vec4(c * c, 0.0, 0.0, 1.0);
}
)";

// One direction of a Gaussian blur, thirteen taps `uStep` apart.
const char* const kBlurFragment = R"(#version 330 core
uniform sampler2D uSource;
uniform vec2 uStep;
out vec4 fragColor;
void main() {
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(uSource, 0));
    float sum = 0.0;
    float weight = 0.0;
    for (int i = -6; i <= 6; ++i) {
        float k = exp(-float(i * i) / 18.0);
        sum += texture(uSource, uv + uStep * float(i)).r * k;
        weight += k;
    }
    fragColor = vec4(sum / weight, 0.0, 0.0, 1.0);
}
)";

Result<GLuint> Program(std::string_view vertex, std::string_view fragment)
{
    return LinkProgram(vertex, fragment, "contact shadow's");
}

} // namespace

// Scales the patch to -1..1 in x and z, with y = 0 on the ground and 1 at the fade height. The
// axes are perpendicular unit vectors, so each row is an axis over its extent: origin + across *
// halfAcross comes out at x = 1. GLM indexes the column first, hence m[col][row].
Matrix4 GroundFrame::WorldToGround() const
{
    Matrix4 m(0.0f);
    const Vector3 rows[3] = {across / halfAcross, up / fade, along / halfAlong};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            m[col][row] = rows[row][col];
        m[3][row] = -glm::dot(rows[row], origin);
    }
    m[3][3] = 1.0f;
    return m;
}

// Takes a quad spanning -1..1 in x and z to the footprint plus the blur's reach, never past the
// map's edge. With halfAcross 0.032, footAcross 0.02 and softness 0.1, the reach is 0.0096 and the
// quad's half width 0.0296.
Matrix4 GroundFrame::PatchToWorld(float softness) const
{
    // The blur's spread is half its width (see Draw), so three of those reach its faint end.
    const float reach = 3.0f * std::clamp(softness, 0.0f, 0.5f) * halfAcross;
    Matrix4 m(1.0f);
    m[0] = Vector4(across * std::min(halfAcross, footAcross + reach), 0.0f);
    m[1] = Vector4(up, 0.0f);
    m[2] = Vector4(along * std::min(halfAlong, footAlong + reach), 0.0f);
    m[3] = Vector4(origin, 1.0f);
    return m;
}

GroundFrame GroundFrame::Under(const std::vector<Vector3>& corners, Vector3 up, Vector3 acrossHint,
                               const Vector3* point)
{
    GroundFrame ground;
    ground.up = glm::normalize(up);
    // Only the part of the hint that lies in the ground plane counts.
    Vector3 across = acrossHint - ground.up * glm::dot(acrossHint, ground.up);
    // A hint that is zero or parallel to up leaves nothing to normalise, so a world axis well away
    // from up stands in.
    if (glm::dot(across, across) < 1e-12f)
        across = glm::cross(ground.up, std::abs(ground.up.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 0, 1));
    ground.across = glm::normalize(across);
    ground.along = glm::cross(ground.across, ground.up);
    Vector3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const Vector3& p : corners) {
        const Vector3 q(glm::dot(p, ground.across), glm::dot(p, ground.up), glm::dot(p, ground.along));
        lo = glm::min(lo, q);
        hi = glm::max(hi, q);
    }
    // Without corners lo and hi still hold the float limits, and their difference would overflow.
    if (corners.empty())
        lo = hi = Vector3(0.0f);
    // A given point sets the ground's height, so an object may hover above it; otherwise the
    // ground touches the lowest corner.
    const float floor = point ? glm::dot(*point, ground.up) : lo.y;
    // The floor of 1e-4 keeps WorldToGround from dividing by zero for a flat or empty object.
    const float wide = std::max({hi.x - lo.x, hi.z - lo.z, 1e-4f});
    const float tall = std::max(hi.y - floor, 0.0f);
    // Room for the blur to fade out: a 0.04 wide object gets 0.012 more on each side, so a half
    // width of 0.032.
    const float margin = 0.3f * wide;
    // A square patch, so the blur is as wide across as along.
    ground.halfAcross = ground.halfAlong = wide * 0.5f + margin;
    ground.footAcross = (hi.x - lo.x) * 0.5f;
    ground.footAlong = (hi.z - lo.z) * 0.5f;
    // Parts at this height or above leave no shadow; halfway up, the squared falloff in the shader
    // leaves a quarter.
    ground.fade = std::max(0.5f * std::max(wide, tall), 1e-4f);
    ground.origin = ground.across * ((lo.x + hi.x) * 0.5f) + ground.up * floor + ground.along * ((lo.z + hi.z) * 0.5f);
    return ground;
}

// Each GL name is stored in the object as soon as it exists, so an early return leaves its release
// to the destructor.
Result<std::unique_ptr<ContactShadow>> ContactShadow::Create()
{
    std::unique_ptr<ContactShadow> shadow(new ContactShadow());
    Result<GLuint> caster = Program(kCasterVertex, kCasterFragment);
    if (!caster)
        return Error{caster.error()};
    shadow->casterProgram_ = caster.value();
    Result<GLuint> blur = Program(kFullScreenTriangleVertex, kBlurFragment);
    if (!blur)
        return Error{blur.error()};
    shadow->blurProgram_ = blur.value();
    glUseProgram(shadow->blurProgram_);
    glUniform1i(glGetUniformLocation(shadow->blurProgram_, "uSource"), 0);

    GLint previous = 0;
    // The host's window may draw into a framebuffer other than 0, so the bound one is remembered
    // and put back.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(3, shadow->framebuffer_);
    bool complete = true;
    // Only the first two framebuffers get maps of their own; Draw attaches the caller's map to the
    // third.
    for (int i = 0; i < 2; ++i) {
        shadow->map_[i] = MakeMap();
        glBindFramebuffer(GL_FRAMEBUFFER, shadow->framebuffer_[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shadow->map_[i], 0);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // The core profile refuses to draw without a vertex array, even when the shader reads no
    // attributes.
    glGenVertexArrays(1, &shadow->emptyVao_);
    if (!complete)
        return Error{std::string("the contact shadow's map cannot be drawn into")};
    return shadow;
}

unsigned ContactShadow::MakeMap()
{
    GLuint map = 0;
    glGenTextures(1, &map);
    glBindTexture(GL_TEXTURE_2D, map);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kMapSize, kMapSize, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Blur taps beyond the border repeat the edge texel; with wrapping, a shadow would bleed in
    // from the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return map;
}

ContactShadow::~ContactShadow()
{
    if (casterProgram_)
        glDeleteProgram(casterProgram_);
    if (blurProgram_)
        glDeleteProgram(blurProgram_);
    glDeleteFramebuffers(3, framebuffer_);
    glDeleteTextures(2, map_);
    if (emptyVao_)
        glDeleteVertexArrays(1, &emptyVao_);
}

// Renders the casters' shadow into `map`, which should be kMapSize square to match the viewport
// set here. The framebuffer binding and viewport are restored, but depth test, culling,
// multisampling and blending stay off, so the caller turns on again what it needs.
void ContactShadow::Draw(const GroundFrame& ground, const std::vector<ShadowCaster>& casters, float softness,
                         unsigned map)
{
    GLint previous = 0, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_MULTISAMPLE);
    glViewport(0, 0, kMapSize, kMapSize);

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_[0]);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // The maximum keeps the darkest value per texel, so overlapping parts do not add up and the
    // order of casters does not matter.
    glBlendEquation(GL_MAX);
    glUseProgram(casterProgram_);
    const Matrix4 toGround = ground.WorldToGround();
    glUniformMatrix4fv(glGetUniformLocation(casterProgram_, "uWorldToGround"), 1, GL_FALSE, &toGround[0][0]);
    const GLint model = glGetUniformLocation(casterProgram_, "uModel");
    for (const ShadowCaster& caster : casters) {
        glUniformMatrix4fv(model, 1, GL_FALSE, &caster.model[0][0]);
        glBindVertexArray(caster.vao);
        // With an index buffer bound, the pointer is a byte offset: first index 300 starts at byte
        // 1200.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(caster.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::size_t{caster.firstIndex} * sizeof(std::uint32_t)));
    }
    // The blend equation outlives glDisable, so it goes back to the default for whoever blends
    // next.
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_BLEND);

    // Blurred across into map 1, then along into the caller's map.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_[2]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, map, 0);
    const float texels = std::clamp(softness, 0.0f, 0.5f) * static_cast<float>(kMapSize);
    // Six taps either side span `softness` of the map's width. The shader's weights have a spread
    // of 3 taps, so softness 0.1 gives a spread of 0.05 of the width.
    const float step = texels / 6.0f / static_cast<float>(kMapSize);
    glUseProgram(blurProgram_);
    glBindVertexArray(emptyVao_);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, 0); // the map's own filtering, whatever a material left there
    const GLint stepAt = glGetUniformLocation(blurProgram_, "uStep");
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 reads map 0 and writes map 1; pass 1 reads map 1 and writes the caller's, so no
        // pass samples the texture it draws into.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_[pass + 1]);
        glBindTexture(GL_TEXTURE_2D, map_[pass]);
        glUniform2f(stepAt, pass == 0 ? step : 0.0f, pass == 0 ? 0.0f : step);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

} // namespace velmoro
