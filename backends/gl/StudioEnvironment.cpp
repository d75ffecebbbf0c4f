/*
 * Computes a studio's light from formulas and turns it into the three things the lit shader reads:
 * a blurred specular cube, nine irradiance coefficients and a reflectance table. On the CPU,
 * Radiance fills the cube's faces, IrradianceOf sums them, and both results are scaled by one
 * factor so that reflections and diffuse light agree. The GPU then draws each level and face of
 * the specular cube from a mipmapped copy of those faces, which is dropped afterwards. Create
 * needs a current OpenGL context; the functions in studio use none.
 */
#include "StudioEnvironment.h"

#include "GlHeaders.h"
#include "GlProgram.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velmoro {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kCubeSize = 128;
// Equal to the length of uSamples in the prefilter shader, which is written there as 64; a larger
// count here would leave samples without a slot.
constexpr int kPrefilterSamples = 64;

// Edges may come in falling order, which turns the ramp around: Smooth(0, -0.6, -0.3) is 0.5 and
// Smooth(0, -0.6, -0.6) is 1. Equal edges would divide by zero.
float Smooth(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A soft-edged rectangle of light facing the model from `centre`: `halfAcross` and `halfUp`
// are its half sizes in radians seen from the model, along `across` and the axis
// perpendicular to it and to `centre`; `soft` is how far its edge fades.
float SoftBox(Vector3 d, Vector3 centre, Vector3 across, float halfAcross, float halfUp, float soft)
{
    centre = glm::normalize(centre);
    // Takes out the part of across that points along centre, so callers can give a rough axis. An
    // axis parallel to centre would leave a zero vector to normalise.
    across = glm::normalize(across - centre * glm::dot(across, centre));
    const Vector3 up = glm::cross(centre, across);
    const float w = glm::dot(d, centre);
    if (w <= 0.05f)
        return 0.0f;
    const float x = std::abs(std::atan2(glm::dot(d, across), w));
    const float y = std::abs(std::atan2(glm::dot(d, up), w));
    // Falling edges make 1 inside and 0 outside: half size 0.55 with soft 0.14 is full up to 0.41
    // rad, half at 0.55 and dark from 0.69.
    return Smooth(halfAcross + soft, halfAcross - soft, x) * Smooth(halfUp + soft, halfUp - soft, y);
}

// Low-discrepancy points of the unit square (Hammersley).
Vector2 Hammersley(unsigned i, unsigned count)
{
    // Reverses the 32 bits by swapping halves, then neighbouring groups of 1, 2, 4 and 8 bits, and
    // reads them as a fraction of 2^32: 1 becomes 0.5, 2 becomes 0.25 and 3 becomes 0.75. Point 3
    // of 64 is thus (0.046875, 0.75).
    unsigned bits = i;
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return {static_cast<float>(i) / static_cast<float>(count), static_cast<float>(bits) * 2.3283064365386963e-10f};
}

// The geometry term already divided by 4 * nv * nl, so the caller does not divide again: at a = 0
// it is 1 / (4 * nv * nl). The floor keeps grazing angles from dividing by zero.
float SmithVisibility(float nv, float nl, float a)
{
    const float a2 = a * a;
    const float gv = nl * std::sqrt(nv * nv * (1.0f - a2) + a2);
    const float gl = nv * std::sqrt(nl * nl * (1.0f - a2) + a2);
    return 0.5f / std::max(gv + gl, 1e-6f);
}

// One level of one face of the specular cube: the environment seen through a GGX lobe of the
// level's roughness, each sample read from the source's mip level whose texels are as large as
// the sample's share of the lobe (filtered importance sampling), so few samples do.
const char* const kPrefilterFragment = R"(#version 330 core
uniform samplerCube uSource;
uniform int uFace;
uniform float uSize;
uniform float uSourceSize;
uniform float uRoughness;
uniform vec2 uSamples[64];
uniform int uSampleCount;
out vec4 fragColor;
const float kPi = 3.14159265;
vec3 Direction(vec2 p) {
    vec2 st = p * 2.0 - 1.0;
    if (uFace == 0) return vec3(1.0, -st.y, -st.x);
    if (uFace == 1) return vec3(-1.0, -st.y, st.x);
    if (uFace == 2) return vec3(st.x, 1.0, st.y);
    if (uFace == 3) return vec3(st.x, -1.0, -st.y);
    if (uFace == 4) return vec3(st.x, -st.y, 1.0);
    return vec3(-st.x, -st.y, -1.0);
}
void main() {
    vec3 n = normalize(Direction(gl_FragCoord.xy / uSize));
    if (uRoughness <= 0.0) {
        fragColor = vec4(textureLod(uSource, n, 0.0).rgb, 1.0);
        return;
    }
    float a = uRoughness * uRoughness;
    vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 tx = normalize(cross(up, n));
    vec3 ty = cross(n, tx);
    float texelAngle = 4.0 * kPi / (6.0 * uSourceSize * uSourceSize);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < uSampleCount; ++i) {
        vec2 xi = uSamples[i];
        float phi = 2.0 * kPi * xi.x;
        float cosT = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
        float sinT = sqrt(max(1.0 - cosT * cosT, 0.0));
        vec3 h = tx * (sinT * cos(phi)) + ty * (sinT * sin(phi)) + n * cosT;
        vec3 l = 2.0 * dot(n, h) * h - n;
        float nl = dot(n, l);
        if (nl <= 0.0)
            continue;
        float d = cosT * cosT * (a * a - 1.0) + 1.0;
        float pdf = a * a / (kPi * d * d) * 0.25;
        float sampleAngle = 1.0 / (float(uSampleCount) * pdf + 1e-6);
        float lod = max(0.5 * log2(sampleAngle / texelAngle) + 1.0, 0.0);
        sum += textureLod(uSource, l, lod).rgb * nl;
        weight += nl;
    }
    fragColor = vec4(sum / max(weight, 1e-6), 1.0);
}
)";

} // namespace

namespace studio {

// d must have unit length, since its y is taken as the height and SoftBox compares against it as a
// cosine. The wall is 0.78 at the horizon, 0.5 from y = -0.6 down and 0.98 from y = 0.8 up; the
// lamps add on top and go well over 1, so the result needs float textures.
Vector3 Radiance(Vector3 d)
{
    // Walls lighter towards the ceiling, a light grey floor: nothing in the studio is black.
    const float t = d.y;
    const float wall = t < 0.0f ? 0.78f - 0.28f * Smooth(0.0f, -0.6f, t) : 0.78f + 0.2f * Smooth(0.0f, 0.8f, t);
    float light = 0.0f;
    light += 2.6f * SoftBox(d, {0.0f, 1.0f, 0.25f}, {1, 0, 0}, 0.55f, 0.42f, 0.14f); // above
    // With y as the across axis, the first half size (0.62) runs upwards and the second (0.16)
    // sideways, which makes a tall strip.
    light += 4.0f * SoftBox(d, {-1.0f, 0.25f, 0.45f}, {0, 1, 0}, 0.62f, 0.16f, 0.07f); // left strip
    light += 3.0f * SoftBox(d, {1.0f, 0.15f, 0.3f}, {0, 1, 0}, 0.62f, 0.16f, 0.07f); // right strip
    light += 2.0f * SoftBox(d, {0.0f, 0.3f, -1.0f}, {1, 0, 0}, 0.75f, 0.13f, 0.06f); // rim, behind
    light += 1.5f * SoftBox(d, {0.0f, 0.35f, 1.0f}, {1, 0, 0}, 0.6f, 0.25f, 0.1f); // fill, behind the viewer
    // A touch warmer from above than from the sides, as studio light reads.
    return Vector3(wall) + light * Vector3(1.0f, 0.99f, 0.97f);
}

// Direction through the centre of a texel, with the same axes per face as Direction() in the
// prefilter shader; if the two differed, the drawn levels would be turned against the source. At
// size 128, x = 0 gives s = 1/128 - 1, about -0.992. A face other than 0 to 4 is taken as -Z.
Vector3 CubeDirection(int face, float x, float y, int size)
{
    const float s = 2.0f * (x + 0.5f) / static_cast<float>(size) - 1.0f;
    const float t = 2.0f * (y + 0.5f) / static_cast<float>(size) - 1.0f;
    Vector3 d;
    switch (face) {
    case 0: d = {1.0f, -t, -s}; break;
    case 1: d = {-1.0f, -t, s}; break;
    case 2: d = {s, 1.0f, t}; break;
    case 3: d = {s, -1.0f, -t}; break;
    case 4: d = {s, -t, 1.0f}; break;
    default: d = {-s, -t, -1.0f}; break;
    }
    return glm::normalize(d);
}

// Faces follow OpenGL's order +X, -X, +Y, -Y, +Z, -Z, each row by row with three floats a texel,
// 294912 floats at size 128. IrradianceOf and the upload in Create walk the same layout.
std::vector<float> CubeFaces(int size)
{
    std::vector<float> faces(static_cast<std::size_t>(6 * size * size * 3));
    std::size_t at = 0;
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Vector3 c = Radiance(CubeDirection(face, static_cast<float>(x), static_cast<float>(y), size));
                faces[at++] = c.r;
                faces[at++] = c.g;
                faces[at++] = c.b;
            }
    return faces;
}

ShCoefficients IrradianceOf(const std::vector<float>& faces, int size)
{
    ShCoefficients sh{};
    std::size_t at = 0;
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float s = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(size) - 1.0f;
                const float t = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 1.0f;
                const float texel = 2.0f / static_cast<float>(size);
                // A texel seen from the cube's centre covers less the further it lies from the
                // face's middle: a corner, s = t = 1, counts for 3^-1.5, about 0.19 of a central
                // one. Without this the corners would weigh too much.
                const float solidAngle = texel * texel / std::pow(1.0f + s * s + t * t, 1.5f);
                const Vector3 d = CubeDirection(face, static_cast<float>(x), static_cast<float>(y), size);
                const Vector3 c(faces[at], faces[at + 1], faces[at + 2]);
                at += 3;
                // The order of these nine terms, with y, z, x in the linear ones, is shared with
                // Evaluate and with Irradiance() in the lit shader.
                const float basis[9] = {0.282095f,
                                        0.488603f * d.y,
                                        0.488603f * d.z,
                                        0.488603f * d.x,
                                        1.092548f * d.x * d.y,
                                        1.092548f * d.y * d.z,
                                        0.315392f * (3.0f * d.z * d.z - 1.0f),
                                        1.092548f * d.x * d.z,
                                        0.546274f * (d.x * d.x - d.y * d.y)};
                for (int i = 0; i < 9; ++i)
                    sh[static_cast<std::size_t>(i)] += c * (basis[i] * solidAngle);
            }
    // The cosine lobe's convolution per band (pi, 2pi/3, pi/4), then over pi: E / pi.
    const float band[9] = {1.0f, 2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
    // A uniform light of 1 shows the scaling: sh[0] sums to about 0.282095 * 4 * pi = 3.545, and
    // Evaluate multiplies by 0.282095 again to give 1.
    for (int i = 0; i < 9; ++i)
        sh[static_cast<std::size_t>(i)] *= band[i];
    return sh;
}

Vector3 Evaluate(const ShCoefficients& sh, Vector3 n)
{
    return sh[0] * 0.282095f + sh[1] * (0.488603f * n.y) + sh[2] * (0.488603f * n.z) + sh[3] * (0.488603f * n.x) +
        sh[4] * (1.092548f * n.x * n.y) + sh[5] * (1.092548f * n.y * n.z) +
        sh[6] * (0.315392f * (3.0f * n.z * n.z - 1.0f)) + sh[7] * (1.092548f * n.x * n.z) +
        sh[8] * (0.546274f * (n.x * n.x - n.y * n.y));
}

// Stores, for each view cosine (x) and roughness (y), a factor A and an addend B, so that the
// share of light reflected is f0 * A + B. Half-texel offsets keep both inputs above 0.
std::vector<float> BrdfTable(int size, int samples)
{
    std::vector<float> table(static_cast<std::size_t>(size * size * 2));
    for (int j = 0; j < size; ++j) {
        const float roughness = (static_cast<float>(j) + 0.5f) / static_cast<float>(size);
        const float a = roughness * roughness;
        for (int i = 0; i < size; ++i) {
            const float nv = (static_cast<float>(i) + 0.5f) / static_cast<float>(size);
            // The normal is z and the view lies in the xz plane; the lobe is round about the
            // normal, so one azimuth stands for the others.
            const Vector3 v(std::sqrt(1.0f - nv * nv), 0.0f, nv);
            float scale = 0.0f, bias = 0.0f;
            for (int k = 0; k < samples; ++k) {
                const Vector2 xi = Hammersley(static_cast<unsigned>(k), static_cast<unsigned>(samples));
                const float phi = 2.0f * kPi * xi.x;
                const float cosT = std::sqrt((1.0f - xi.y) / (1.0f + (a * a - 1.0f) * xi.y));
                const float sinT = std::sqrt(std::max(1.0f - cosT * cosT, 0.0f));
                const Vector3 h(sinT * std::cos(phi), sinT * std::sin(phi), cosT);
                const float vh = glm::dot(v, h);
                const Vector3 l = 2.0f * vh * h - v;
                const float nl = l.z;
                if (nl <= 0.0f || vh <= 0.0f)
                    continue;
                // The BRDF times n·l over the sample's density, without F.
                const float weight = SmithVisibility(nv, nl, a) * 4.0f * nl * vh / cosT;
                const float fresnel = std::pow(1.0f - vh, 5.0f);
                // Schlick's f0 + (1 - f0) * fresnel is regrouped as f0 * (1 - fresnel) + fresnel,
                // which frees the table from f0. At vh = 0.5, fresnel is 1/32: 31/32 of the weight
                // goes to scale and 1/32 to bias.
                scale += (1.0f - fresnel) * weight;
                bias += fresnel * weight;
            }
            const auto at = static_cast<std::size_t>((j * size + i) * 2);
            table[at] = scale / static_cast<float>(samples);
            table[at + 1] = bias / static_cast<float>(samples);
        }
    }
    return table;
}

} // namespace studio

// Returns an error if the shader does not link or the cube cannot be a render target. The
// framebuffer binding and viewport are put back after drawing, but blending, depth test and
// culling stay off and texture unit 0 stays active, so the caller sets its own state before
// drawing on.
Result<std::unique_ptr<StudioEnvironment>> StudioEnvironment::Create()
{
    std::unique_ptr<StudioEnvironment> environment(new StudioEnvironment());

    // Scaled so that E / pi facing up is a touch over one: after the 4% a dielectric reflects
    // and the tone mapper takes back, a matte dial facing up shows its own colour.
    std::vector<float> faces = studio::CubeFaces(kCubeSize);
    ShCoefficients sh = studio::IrradianceOf(faces, kCubeSize);
    // Green stands for brightness here. If up were 2, scale would be 0.53, and cube and
    // coefficients alike would shrink by it; scaling one alone would set reflections and diffuse
    // light at odds.
    const float up = studio::Evaluate(sh, {0, 1, 0}).g;
    const float scale = up > 0.0f ? 1.06f / up : 1.0f;
    for (float& f : faces)
        f *= scale;
    for (Vector3& c : sh)
        c *= scale;
    environment->irradiance_ = sh;

    GLint previousFramebuffer = 0, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Filters across face borders; without it the small, blurred levels would show the cube's
    // edges. It stays on for later draws.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);

    GLuint source = 0;
    glGenTextures(1, &source);
    glBindTexture(GL_TEXTURE_CUBE_MAP, source);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const std::size_t faceFloats = static_cast<std::size_t>(kCubeSize * kCubeSize * 3);
    for (int face = 0; face < 6; ++face)
        glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGB16F, kCubeSize, kCubeSize, 0,
                     GL_RGB, GL_FLOAT, faces.data() + static_cast<std::size_t>(face) * faceFloats);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // Has to follow the upload of all six faces. The prefilter reads these levels: at roughness 1
    // each of the 64 samples stands for 1536 texels of the source, which comes to level 0.5 *
    // log2(1536) + 1, about 6.3.
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);

    // A reference to the member, so an error return below, which drops environment, also frees
    // this texture through the destructor.
    GLuint& specular = environment->specular_;
    glGenTextures(1, &specular);
    glBindTexture(GL_TEXTURE_CUBE_MAP, specular);
    // Storage alone, to be drawn into. It is RGBA because OpenGL 3.3 does not require RGB16F to be
    // renderable, while the source, which is just sampled, can be RGB.
    for (int level = 0; level < kSpecularLevels; ++level)
        for (int face = 0; face < 6; ++face)
            glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level, GL_RGBA16F,
                         kCubeSize >> level, kCubeSize >> level, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, kSpecularLevels - 1);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    Result<GLuint> linked = LinkProgram(kFullScreenTriangleVertex, kPrefilterFragment, "environment's prefilter");
    if (!linked) {
        glDeleteTextures(1, &source);
        return Error{linked.error()};
    }
    const GLuint program = linked.value();
    glUseProgram(program);
    std::vector<Vector2> points(kPrefilterSamples);
    for (int i = 0; i < kPrefilterSamples; ++i)
        points[static_cast<std::size_t>(i)] = Hammersley(static_cast<unsigned>(i), kPrefilterSamples);
    glUniform2fv(glGetUniformLocation(program, "uSamples"), kPrefilterSamples, &points[0].x);
    glUniform1i(glGetUniformLocation(program, "uSampleCount"), kPrefilterSamples);
    glUniform1i(glGetUniformLocation(program, "uSource"), 0);
    glUniform1f(glGetUniformLocation(program, "uSourceSize"), static_cast<float>(kCubeSize));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, source);

    GLuint framebuffer = 0, vao = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A core profile draws nothing without a bound vertex array, even one with no attributes.
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    bool complete = true;
    // Level 0 gets roughness 0 and copies the source; the last gets 1. The division needs at least
    // two levels. An incomplete framebuffer ends both loops, so the clean-up below runs in either
    // case.
    for (int level = 0; level < kSpecularLevels && complete; ++level) {
        const int side = kCubeSize >> level;
        glViewport(0, 0, side, side);
        glUniform1f(glGetUniformLocation(program, "uSize"), static_cast<float>(side));
        glUniform1f(glGetUniformLocation(program, "uRoughness"),
                    static_cast<float>(level) / static_cast<float>(kSpecularLevels - 1));
        for (int face = 0; face < 6; ++face) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                   static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), specular, level);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                complete = false;
                break;
            }
            glUniform1i(glGetUniformLocation(program, "uFace"), face);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
    }
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteProgram(program);
    glDeleteTextures(1, &source);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (!complete)
        return Error{std::string("the environment's specular cube cannot be drawn into")};

    const std::vector<float> table = studio::BrdfTable(kBrdfTableSize, 256);
    glGenTextures(1, &environment->brdf_);
    glBindTexture(GL_TEXTURE_2D, environment->brdf_);
    // Columns are the view cosine and rows the roughness, matching Brdf() in the lit shader.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, kBrdfTableSize, kBrdfTableSize, 0, GL_RG, GL_FLOAT, table.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return environment;
}

StudioEnvironment::~StudioEnvironment()
{
    // A name is still 0 if Create failed before making that texture, and then there is nothing to
    // delete.
    if (specular_)
        glDeleteTextures(1, &specular_);
    if (brdf_)
        glDeleteTextures(1, &brdf_);
}

} // namespace velmoro
