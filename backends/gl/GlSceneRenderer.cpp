#include "GlSceneRenderer.h"

#include "GlHeaders.h"
#include "GlTextureCache.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmoro {

namespace {

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv0;
layout(location = 3) in vec2 aUv1;
layout(location = 4) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv0;
out vec2 vUv1;
out vec4 vColor;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vUv0 = aUv0;
    vUv1 = aUv1;
    vColor = aColor;
    gl_Position = uViewProjection * world;
}
)";

// Shared by the surface shaders: texture slots with their coordinate set and transform, and
// the conversions between sRGB and linear light.
const char* const kSurfaceCommon = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv0;
in vec2 vUv1;
in vec4 vColor;
uniform vec4 uBaseColor;
uniform int uAlphaMode;      // 0 opaque, 1 mask, 2 blend
uniform float uAlphaCutoff;
uniform int uMaps;           // bit per slot: 0 base, 1 metallic-roughness, 2 normal, 3 occlusion, 4 emissive
uniform int uUvSet[5];
uniform mat3 uUvTransform[5];
uniform sampler2D uBaseMap;
uniform sampler2D uMetallicRoughnessMap;
uniform sampler2D uNormalMap;
uniform sampler2D uOcclusionMap;
uniform sampler2D uEmissiveMap;
out vec4 fragColor;
bool HasMap(int slot) { return (uMaps & (1 << slot)) != 0; }
// Texture coordinates as the file gives them (origin at the picture's upper left), transformed.
vec2 SlotUv(int slot) {
    vec2 uv = uUvSet[slot] == 1 ? vUv1 : vUv0;
    return (uUvTransform[slot] * vec3(uv, 1.0)).xy;
}
// Pictures are stored bottom row first.
vec4 Sample(sampler2D map, vec2 uv) { return texture(map, vec2(uv.x, 1.0 - uv.y)); }
vec3 ToLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
vec3 ToSrgb(vec3 c) { return pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)); }
vec4 BaseColor() {
    vec4 base = uBaseColor * vColor;
    if (HasMap(0)) {
        vec4 t = Sample(uBaseMap, SlotUv(0));
        base *= vec4(ToLinear(t.rgb), t.a);
    }
    if (uAlphaMode == 1 && base.a < uAlphaCutoff)
        discard;
    return base;
}
)";

const char* const kStandardFragment = R"(
uniform vec3 uCameraPosition;
uniform float uMetallic;
uniform float uRoughness;
uniform vec3 uEmissive;
uniform float uNormalScale;
uniform float uOcclusionStrength;
const float kPi = 3.14159265;

// A small photo studio around the model: a bright softbox above, two light strips at the
// sides, grey walls and a dark floor. Rougher surfaces see it more blurred and dimmer.
vec3 Environment(vec3 r, float roughness) {
    vec3 walls = mix(vec3(0.04, 0.04, 0.05), vec3(0.50, 0.52, 0.56), smoothstep(-0.35, 0.55, r.y));
    float sharpness = mix(90.0, 3.0, sqrt(roughness));
    float spread = mix(1.0, 0.22, sqrt(roughness));
    float top = pow(max(dot(r, normalize(vec3(0.1, 1.0, 0.35))), 0.0), sharpness);
    float left = pow(max(dot(r, normalize(vec3(-1.0, 0.25, 0.35))), 0.0), sharpness * 1.5);
    float right = pow(max(dot(r, normalize(vec3(1.0, 0.15, 0.5))), 0.0), sharpness * 1.5);
    return walls + spread * (vec3(3.2) * top + vec3(1.8, 1.8, 1.9) * left + vec3(1.3, 1.25, 1.2) * right);
}
vec3 Hemisphere(vec3 n) { return mix(vec3(0.10, 0.10, 0.11), vec3(0.42, 0.43, 0.46), n.y * 0.5 + 0.5); }

float DistributionGgx(float nh, float a) {
    float a2 = a * a;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    return a2 / (kPi * d * d);
}
float VisibilitySmith(float nv, float nl, float a) {
    float gv = nl * sqrt(nv * nv * (1.0 - a * a) + a * a);
    float gl = nv * sqrt(nl * nl * (1.0 - a * a) + a * a);
    return 0.5 / max(gv + gl, 1e-5);
}
vec3 Fresnel(float vh, vec3 f0) { return f0 + (1.0 - f0) * pow(1.0 - vh, 5.0); }
// The split-sum term of image-based lighting, fitted (Karis).
vec3 EnvironmentBrdf(vec3 f0, float roughness, float nv) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}
vec3 SurfaceNormal() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing)
        n = -n;
    if (!HasMap(2))
        return n;
    vec2 uv = SlotUv(2);
    vec2 duvx = dFdx(uv), duvy = dFdy(uv);
    float det = duvx.x * duvy.y - duvy.x * duvx.y;
    if (abs(det) < 1e-12)
        return n;
    vec3 t = (duvy.y * dFdx(vWorld) - duvx.y * dFdy(vWorld)) / det;
    t = normalize(t - n * dot(n, t));
    vec3 b = cross(n, t);
    vec3 m = Sample(uNormalMap, uv).xyz * 2.0 - 1.0;
    m.xy *= uNormalScale;
    return normalize(mat3(t, b, n) * m);
}
vec3 Tonemap(vec3 x) { return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }

void main() {
    vec4 base = BaseColor();
    float metallic = uMetallic;
    float roughness = uRoughness;
    if (HasMap(1)) {
        vec4 mr = Sample(uMetallicRoughnessMap, SlotUv(1));
        roughness *= mr.g;
        metallic *= mr.b;
    }
    metallic = clamp(metallic, 0.0, 1.0);
    roughness = clamp(roughness, 0.045, 1.0);
    vec3 n = SurfaceNormal();
    vec3 v = normalize(uCameraPosition - vWorld);
    float nv = max(dot(n, v), 1e-4);
    vec3 diffuse = base.rgb * (1.0 - metallic);
    vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
    float a = roughness * roughness;

    const vec3 lightDirection[3] = vec3[3](normalize(vec3(0.45, 1.0, 0.6)), normalize(vec3(-0.8, 0.45, 0.25)),
                                           normalize(vec3(0.0, 0.35, -1.0)));
    const vec3 lightColor[3] = vec3[3](vec3(2.9, 2.85, 2.75), vec3(0.9, 0.95, 1.05), vec3(0.7));
    vec3 color = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        vec3 l = lightDirection[i];
        float nl = dot(n, l);
        if (nl <= 0.0)
            continue;
        vec3 h = normalize(l + v);
        float nh = max(dot(n, h), 0.0);
        vec3 f = Fresnel(max(dot(v, h), 0.0), f0);
        vec3 specular = DistributionGgx(nh, a) * VisibilitySmith(nv, nl, a) * f;
        color += (diffuse * (1.0 - f) / kPi + specular) * lightColor[i] * nl;
    }
    float occlusion = 1.0;
    if (HasMap(3))
        occlusion = 1.0 + uOcclusionStrength * (Sample(uOcclusionMap, SlotUv(3)).r - 1.0);
    vec3 ambient = diffuse * Hemisphere(n) + Environment(reflect(-v, n), roughness) * EnvironmentBrdf(f0, roughness, nv);
    color += ambient * occlusion;
    vec3 emissive = uEmissive;
    if (HasMap(4))
        emissive *= ToLinear(Sample(uEmissiveMap, SlotUv(4)).rgb);
    color += emissive;
    fragColor = vec4(ToSrgb(Tonemap(color * 1.1)), uAlphaMode == 2 ? base.a : 1.0);
}
)";

const char* const kUnlitFragment = R"(
void main() {
    vec4 base = BaseColor();
    fragColor = vec4(ToSrgb(base.rgb), uAlphaMode == 2 ? base.a : 1.0);
}
)";

// The shadow catcher: transparent everywhere but for a soft dark patch under the model's
// footprint (an ellipse around the model's box seen from above, fading out past its edges).
const char* const kShadowFragment = R"(
uniform vec3 uShadowCenter;
uniform vec2 uShadowHalf;
uniform float uShadowStrength;
uniform float uShadowSoftness;
void main() {
    vec2 d = (vWorld.xz - uShadowCenter.xz) / max(uShadowHalf * 1.4, vec2(1e-5));
    float r = length(d);
    float a = uShadowStrength * (1.0 - smoothstep(max(0.0, 0.75 - uShadowSoftness), 1.0, r));
    if (a <= 0.002)
        discard;
    fragColor = vec4(0.0, 0.0, 0.0, a);
}
)";

enum class Kind { Standard, Unlit, Shadow };

struct Vertex {
    float position[3];
    float normal[3];
    float uv0[2];
    float uv1[2];
    float color[4];
};

Result<GLuint> CompileShader(GLenum type, const std::string& source, const char* what)
{
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        return Error{Log::Concat("the ", what, " shader did not compile: ", log)};
    }
    return shader;
}

struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> uniforms;

    GLint U(const char* name)
    {
        auto it = uniforms.find(name);
        if (it == uniforms.end())
            it = uniforms.emplace(name, glGetUniformLocation(id, name)).first;
        return it->second;
    }

    Result<void> Build(const char* fragment, const char* what)
    {
        Result<GLuint> vs = CompileShader(GL_VERTEX_SHADER, kVertexShader, what);
        Result<GLuint> fs = CompileShader(GL_FRAGMENT_SHADER, std::string(kSurfaceCommon) + fragment, what);
        if (!vs || !fs) {
            if (vs)
                glDeleteShader(vs.value());
            if (fs)
                glDeleteShader(fs.value());
            return Error{vs ? fs.error() : vs.error()};
        }
        id = glCreateProgram();
        glAttachShader(id, vs.value());
        glAttachShader(id, fs.value());
        glLinkProgram(id);
        glDeleteShader(vs.value());
        glDeleteShader(fs.value());
        GLint linked = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &linked);
        if (!linked) {
            char log[2048] = {};
            glGetProgramInfoLog(id, sizeof log, nullptr, log);
            return Error{Log::Concat("the ", what, " shader did not link: ", log)};
        }
        glUseProgram(id);
        const char* maps[] = {"uBaseMap", "uMetallicRoughnessMap", "uNormalMap", "uOcclusionMap", "uEmissiveMap"};
        for (int i = 0; i < 5; ++i)
            glUniform1i(U(maps[i]), i);
        return {};
    }
};

struct GpuMesh {
    std::weak_ptr<Mesh> mesh;
    std::uint64_t revision = 0;
    GLuint vao = 0, vertices = 0, indices = 0;
    bool drawable = false;

    void Release()
    {
        if (vao)
            glDeleteVertexArrays(1, &vao);
        if (vertices)
            glDeleteBuffers(1, &vertices);
        if (indices)
            glDeleteBuffers(1, &indices);
        vao = vertices = indices = 0;
    }
};

// A camera's drawing surface: multisampled colour and depth, resolved into a texture (target
// textures) or straight into the frame (screen cameras).
struct Surface {
    std::weak_ptr<Texture> texture; // empty for the screen
    int width = 0, height = 0;
    int samples = 0; // of the drawing surface; 0 is a draft's, not multisampled
    GLuint sampledFramebuffer = 0, sampledColor = 0, sampledDepth = 0;
    GLuint resolveFramebuffer = 0, resolveTexture = 0;
    std::uint64_t lastUsed = 0;
    // The picture holds nothing but this background already (target textures only).
    bool holdsOnlyBackground = false;
    Color background;

    void Release()
    {
        if (sampledFramebuffer)
            glDeleteFramebuffers(1, &sampledFramebuffer);
        if (sampledColor)
            glDeleteRenderbuffers(1, &sampledColor);
        if (sampledDepth)
            glDeleteRenderbuffers(1, &sampledDepth);
        if (resolveFramebuffer)
            glDeleteFramebuffers(1, &resolveFramebuffer);
        if (resolveTexture)
            glDeleteTextures(1, &resolveTexture);
        sampledFramebuffer = sampledColor = sampledDepth = resolveFramebuffer = resolveTexture = 0;
    }
};

struct SceneDraw {
    const Renderer* renderer = nullptr;
    GpuMesh* mesh = nullptr;
    const Material* material = nullptr;
    SubMesh range;
    Kind kind = Kind::Standard;
    int queue = 0;
    float distance = 0.0f;
    Matrix4 model{1.0f};
};

Kind KindOf(const Material& material)
{
    const ShaderPtr& shader = material.shader();
    if (shader && shader->name() == Shader::kShadowDrawer)
        return Kind::Shadow;
    if (shader && shader->name() == Shader::kUnlit)
        return Kind::Unlit;
    return Kind::Standard;
}

void Collect(const SceneObject& object, std::vector<Camera*>& cameras, std::vector<Renderer*>& renderers)
{
    if (!object.activeSelf())
        return;
    for (std::size_t i = 0; i < object.componentCount(); ++i) {
        Component* component = object.GetComponentAt(i);
        if (!component->enabled())
            continue;
        if (auto* camera = dynamic_cast<Camera*>(component))
            cameras.push_back(camera);
        else if (auto* renderer = dynamic_cast<Renderer*>(component))
            renderers.push_back(renderer);
    }
    for (std::size_t i = 0; i < object.childCount(); ++i)
        Collect(*object.GetChild(i), cameras, renderers);
}

// The size and samples a camera draws with at `quality`: a draft is its target's draftScale of
// the full size (the whole frame for a screen camera), not multisampled.
struct DrawSize {
    int width = 0, height = 0, samples = 0;
};

DrawSize SizeFor(const Camera& camera, int width, int height, GlSceneRenderer::Quality quality, int samples)
{
    if (quality == GlSceneRenderer::Quality::Full)
        return {width, height, samples};
    const float scale = camera.targetTexture ? std::clamp(camera.targetTexture->draftScale, 0.1f, 1.0f) : 1.0f;
    return {std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * scale))),
            std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * scale))), 0};
}

} // namespace

struct GlSceneRenderer::Impl {
    Program standard, unlit, shadow;
    int samples = 1;
    std::uint64_t frame = 0;
    std::unordered_map<std::uint64_t, GpuMesh> meshes;
    std::unordered_map<std::uint64_t, Surface> surfaces; // by target texture id; 0 is the screen
    GlTextureCache textures;
    GlTextureCache* targets = nullptr; // the 2D renderer's; not ours
    std::vector<Camera*> cameras;
    std::vector<Renderer*> renderers;
    std::vector<SceneDraw> items;
    std::unordered_map<const SceneObject*, Bounds> footprints;

    ~Impl()
    {
        for (auto& [id, mesh] : meshes)
            mesh.Release();
        ReleaseSurfaces(true);
        for (Program* program : {&standard, &unlit, &shadow})
            if (program->id)
                glDeleteProgram(program->id);
    }

    void ReleaseSurfaces(bool all)
    {
        for (auto it = surfaces.begin(); it != surfaces.end();) {
            Surface& surface = it->second;
            bool gone = it->first != 0 && surface.texture.expired();
            if (all || gone || frame - surface.lastUsed > 600) {
                if (targets && it->first != 0)
                    targets->RemoveRenderTarget(it->first);
                surface.Release();
                it = surfaces.erase(it);
            } else {
                ++it;
            }
        }
    }

    void CollectMeshes()
    {
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.mesh.expired()) {
                it->second.Release();
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
    }

    GpuMesh* Upload(const MeshPtr& mesh)
    {
        if (!mesh || mesh->positions.empty() || mesh->indices.empty())
            return nullptr;
        auto [it, inserted] = meshes.try_emplace(mesh->id());
        GpuMesh& gpu = it->second;
        if (!inserted && gpu.revision == mesh->revision())
            return gpu.drawable ? &gpu : nullptr;
        gpu.mesh = mesh;
        gpu.revision = mesh->revision();
        const std::size_t count = mesh->positions.size();
        gpu.drawable =
            std::all_of(mesh->indices.begin(), mesh->indices.end(), [&](std::uint32_t i) { return i < count; });
        if (!gpu.drawable) {
            Log::Error("3D renderer: mesh \"", mesh->name, "\" has indices past its vertices; not drawn");
            return nullptr;
        }
        std::vector<Vertex> vertices(count);
        for (std::size_t i = 0; i < count; ++i) {
            Vertex& v = vertices[i];
            const Vector3& p = mesh->positions[i];
            Vector3 n = i < mesh->normals.size() ? mesh->normals[i] : Vector3(0, 1, 0);
            Vector2 t0 = i < mesh->uv0.size() ? mesh->uv0[i] : Vector2(0.0f);
            Vector2 t1 = i < mesh->uv1.size() ? mesh->uv1[i] : Vector2(0.0f);
            Vector4 c = i < mesh->colors.size() ? mesh->colors[i] : Vector4(1.0f);
            v = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {t0.x, t0.y}, {t1.x, t1.y}, {c.x, c.y, c.z, c.w}};
        }
        if (!gpu.vao) {
            glGenVertexArrays(1, &gpu.vao);
            glGenBuffers(1, &gpu.vertices);
            glGenBuffers(1, &gpu.indices);
        }
        glBindVertexArray(gpu.vao);
        glBindBuffer(GL_ARRAY_BUFFER, gpu.vertices);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(std::uint32_t)),
                     mesh->indices.data(), GL_STATIC_DRAW);
        auto attribute = [](GLuint index, GLint size, std::size_t offset) {
            glEnableVertexAttribArray(index);
            glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                  reinterpret_cast<const void*>(offset));
        };
        attribute(0, 3, offsetof(Vertex, position));
        attribute(1, 3, offsetof(Vertex, normal));
        attribute(2, 2, offsetof(Vertex, uv0));
        attribute(3, 2, offsetof(Vertex, uv1));
        attribute(4, 4, offsetof(Vertex, color));
        glBindVertexArray(0);
        return &gpu;
    }

    Surface* SurfaceFor(std::uint64_t id, const TexturePtr& texture, int width, int height, int sampleCount)
    {
        Surface& surface = surfaces[id];
        surface.lastUsed = frame;
        if (surface.sampledFramebuffer && surface.width == width && surface.height == height &&
            surface.samples == sampleCount)
            return &surface;
        surface.Release();
        surface.texture = texture;
        surface.width = width;
        surface.height = height;
        surface.samples = sampleCount;
        surface.holdsOnlyBackground = false; // a new picture holds nothing yet
        glGenFramebuffers(1, &surface.sampledFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, surface.sampledFramebuffer);
        glGenRenderbuffers(1, &surface.sampledColor);
        glBindRenderbuffer(GL_RENDERBUFFER, surface.sampledColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, sampleCount, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface.sampledColor);
        glGenRenderbuffers(1, &surface.sampledDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, surface.sampledDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, sampleCount, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, surface.sampledDepth);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete && texture) {
            glGenTextures(1, &surface.resolveTexture);
            glBindTexture(GL_TEXTURE_2D, surface.resolveTexture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glGenFramebuffers(1, &surface.resolveFramebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, surface.resolveFramebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface.resolveTexture, 0);
            complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        if (!complete) {
            Log::Error("3D renderer: cannot make a ", width, "x", height, " camera target");
            surface.Release();
            surfaces.erase(id);
            return nullptr;
        }
        return &surface;
    }

    // The box of the model a shadow catcher belongs to: every other renderer under its parent.
    const Bounds& Footprint(const Renderer& catcher)
    {
        const SceneObject* model = catcher.object().parent() ? catcher.object().parent() : &catcher.object();
        auto [it, inserted] = footprints.try_emplace(model);
        if (inserted)
            for (Renderer* renderer : model->GetComponentsInChildren<Renderer>()) {
                const Material* material = renderer->material();
                if (renderer->enabled() && material && KindOf(*material) != Kind::Shadow)
                    it->second.Encapsulate(renderer->bounds());
            }
        return it->second;
    }

    void BindMaterial(Program& program, const Material& material)
    {
        glUniform4fv(program.U("uBaseColor"), 1, &material.baseColorFactor[0]);
        glUniform1i(program.U("uAlphaMode"), static_cast<int>(material.alphaMode));
        glUniform1f(program.U("uAlphaCutoff"), material.alphaCutoff);
        const TextureSlot* slots[] = {&material.baseColorTexture, &material.metallicRoughnessTexture,
                                      &material.normalTexture, &material.occlusionTexture, &material.emissiveTexture};
        int maps = 0;
        std::array<int, 5> sets{};
        std::array<glm::mat3, 5> transforms;
        for (int i = 0; i < 5; ++i) {
            const TextureSlot& slot = *slots[i];
            auto index = static_cast<std::size_t>(i);
            transforms[index] = slot.UvMatrix();
            sets[index] = slot.texCoord;
            GLuint name = slot ? textures.Get(slot.texture, frame) : 0;
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, name);
            if (name)
                maps |= 1 << i;
        }
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(program.U("uMaps"), maps);
        glUniform1iv(program.U("uUvSet"), 5, sets.data());
        glUniformMatrix3fv(program.U("uUvTransform"), 5, GL_FALSE, &transforms[0][0][0]);
        if (&program == &standard) {
            glUniform1f(program.U("uMetallic"), material.metallicFactor);
            glUniform1f(program.U("uRoughness"), material.roughnessFactor);
            glUniform3fv(program.U("uEmissive"), 1, &material.emissiveFactor[0]);
            glUniform1f(program.U("uNormalScale"), material.normalScale);
            glUniform1f(program.U("uOcclusionStrength"), material.occlusionStrength);
        }
    }

    // What `camera` draws this frame, in drawing order, into `items`.
    void CollectDraws(const Camera& camera)
    {
        const Vector3 eye = camera.transform().GetPosition();
        items.clear();
        for (Renderer* renderer : renderers) {
            if (!camera.DrawsLayer(renderer->object().layer()) || renderer->materials.empty())
                continue;
            MeshPtr mesh = renderer->mesh();
            GpuMesh* gpu = Upload(mesh);
            if (!gpu)
                continue;
            const Matrix4 model = renderer->transform().LocalToWorldMatrix();
            const float distance = glm::length(renderer->bounds().center() - eye);
            std::vector<SubMesh> ranges = mesh->subMeshes;
            if (ranges.empty())
                ranges.push_back({0, static_cast<std::uint32_t>(mesh->indices.size())});
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                const Material* material = renderer->materials[std::min(i, renderer->materials.size() - 1)].get();
                const SubMesh range = ranges[i];
                if (!material || range.indexCount == 0 ||
                    std::uint64_t{range.firstIndex} + range.indexCount > mesh->indices.size())
                    continue;
                items.push_back(
                    {renderer, gpu, material, range, KindOf(*material), material->renderQueue(), distance, model});
            }
        }
        std::stable_sort(items.begin(), items.end(), [](const SceneDraw& a, const SceneDraw& b) {
            if (a.queue != b.queue)
                return a.queue < b.queue;
            return a.queue <= kTransparentQueueStart ? a.distance < b.distance : a.distance > b.distance;
        });
    }

    // Draws `items` (CollectDraws) with `camera` into the bound surface.
    void DrawCamera(const Camera& camera, int width, int height, SceneRenderStats& stats)
    {
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        const Matrix4 viewProjection = camera.ProjectionMatrix(aspect) * camera.ViewMatrix();
        const Vector3 eye = camera.transform().GetPosition();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_MULTISAMPLE);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        for (const SceneDraw& item : items) {
            Program& program = item.kind == Kind::Shadow ? shadow : item.kind == Kind::Unlit ? unlit : standard;
            glUseProgram(program.id);
            glUniformMatrix4fv(program.U("uViewProjection"), 1, GL_FALSE, &viewProjection[0][0]);
            glUniformMatrix4fv(program.U("uModel"), 1, GL_FALSE, &item.model[0][0]);
            const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(item.model)));
            glUniformMatrix3fv(program.U("uNormalMatrix"), 1, GL_FALSE, &normalMatrix[0][0]);
            glUniform3fv(program.U("uCameraPosition"), 1, &eye[0]);
            BindMaterial(program, *item.material);
            const bool blends = item.kind == Kind::Shadow || item.material->blends();
            if (item.kind == Kind::Shadow) {
                const Bounds& footprint = Footprint(*item.renderer);
                const Vector3 centre = footprint.center();
                const Vector2 half(footprint.size().x * 0.5f, footprint.size().z * 0.5f);
                const float strength =
                    item.material->baseColorFactor.a > 0.0f ? item.material->baseColorFactor.a : 0.45f;
                glUniform3fv(program.U("uShadowCenter"), 1, &centre[0]);
                glUniform2fv(program.U("uShadowHalf"), 1, &half[0]);
                glUniform1f(program.U("uShadowStrength"), footprint.empty() ? 0.0f : strength);
                glUniform1f(program.U("uShadowSoftness"),
                            0.25f +
                                0.05f * static_cast<float>(std::clamp(item.material->GetInt("_OutlineVal"), 0, 10)));
            }
            if (blends) {
                glEnable(GL_BLEND);
                glDepthMask(GL_FALSE);
            } else {
                glDisable(GL_BLEND);
                glDepthMask(GL_TRUE);
            }
            if (item.material->doubleSided || item.kind == Kind::Shadow) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
                glCullFace(GL_BACK);
                // A mirroring pose turns the winding of every triangle around.
                glFrontFace(glm::determinant(glm::mat3(item.model)) < 0.0f ? GL_CW : GL_CCW);
            }
            glBindVertexArray(item.mesh->vao);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(item.range.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(std::size_t{item.range.firstIndex} * sizeof(std::uint32_t)));
            ++stats.drawCalls;
            stats.triangles += item.range.indexCount / 3;
        }
        glBindVertexArray(0);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glDisable(GL_DEPTH_TEST);
    }
};

GlSceneRenderer::GlSceneRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlSceneRenderer::~GlSceneRenderer() = default;

Result<std::unique_ptr<GlSceneRenderer>> GlSceneRenderer::Create()
{
    auto impl = std::make_unique<Impl>();
    VELMORO_TRY(impl->standard.Build(kStandardFragment, "lit"));
    VELMORO_TRY(impl->unlit.Build(kUnlitFragment, "unlit"));
    VELMORO_TRY(impl->shadow.Build(kShadowFragment, "shadow"));
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    impl->samples = std::clamp(maxSamples, 1, 4);
    return std::unique_ptr<GlSceneRenderer>(new GlSceneRenderer(std::move(impl)));
}

int GlSceneRenderer::samples() const { return impl_->samples; }

void GlSceneRenderer::Render(Engine& engine, unsigned framebuffer, int width, int height, GlTextureCache& targets)
{
    Impl& impl = *impl_;
    stats_ = {};
    ++impl.frame;
    impl.targets = &targets;
    impl.cameras.clear();
    impl.renderers.clear();
    impl.footprints.clear();
    for (std::size_t i = 0; i < engine.rootCount(); ++i)
        Collect(*engine.GetRoot(i), impl.cameras, impl.renderers);
    std::stable_sort(impl.cameras.begin(), impl.cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });

    for (Camera* camera : impl.cameras) {
        const RenderTexturePtr& target = camera->targetTexture;
        const int fullWidth = target ? target->width() : width;
        const int fullHeight = target ? target->height() : height;
        const DrawSize size = SizeFor(*camera, fullWidth, fullHeight, quality_, impl.samples);
        const int w = size.width;
        const int h = size.height;
        if (w <= 0 || h <= 0)
            continue;
        Surface* surface = impl.SurfaceFor(target ? target->id() : 0, target, w, h, size.samples);
        if (!surface)
            continue;
        impl.CollectDraws(*camera);
        // A target that shows only its background already needs no drawing (the watch page's
        // camera, say, while no model is there).
        if (target && impl.items.empty() && surface->holdsOnlyBackground &&
            surface->background == camera->backgroundColor) {
            targets.SetRenderTarget(target->id(), surface->resolveTexture);
            continue;
        }
        surface->holdsOnlyBackground = impl.items.empty();
        surface->background = camera->backgroundColor;
        glBindFramebuffer(GL_FRAMEBUFFER, surface->sampledFramebuffer);
        glViewport(0, 0, w, h);
        const Color clear = camera->backgroundColor;
        glClearColor(clear.r, clear.g, clear.b, clear.a);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        impl.DrawCamera(*camera, w, h, stats_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, surface->sampledFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target ? surface->resolveFramebuffer : framebuffer);
        // A draft on the screen is stretched to the frame; a target's is shown scaled by the 2D
        // renderer.
        const bool stretch = !target && (w != width || h != height);
        glBlitFramebuffer(0, 0, w, h, 0, 0, stretch ? width : w, stretch ? height : h, GL_COLOR_BUFFER_BIT,
                          stretch ? GL_LINEAR : GL_NEAREST);
        if (target)
            targets.SetRenderTarget(target->id(), surface->resolveTexture);
        ++stats_.cameras;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);

    impl.CollectMeshes();
    impl.textures.Collect(impl.frame, 600);
    impl.ReleaseSurfaces(false);
    stats_.meshes = impl.meshes.size();
    stats_.textures = impl.textures.size();
}

void GlSceneRenderer::UnloadUnusedAssets()
{
    Impl& impl = *impl_;
    impl.CollectMeshes();
    impl.textures.Collect(impl.frame, std::numeric_limits<std::uint64_t>::max());
    impl.ReleaseSurfaces(false);
}

} // namespace velmoro
