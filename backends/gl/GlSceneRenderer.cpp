#include "GlSceneRenderer.h"

#include "CameraLight.h"
#include "ContactShadow.h"
#include "GlHeaders.h"
#include "GlProgram.h"
#include "GlTextureCache.h"
#include "SceneShaders.h"
#include "StudioEnvironment.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmoro {

namespace {

namespace sh = scene_shaders;

// Shadow: a material's shadow catcher; Ground: the floor the renderer lays under a model
// itself where no catcher shows.
enum class Kind { Standard, Unlit, Shadow, Ground };

// Just under the first geometry: after the AR camera's picture, before the model.
constexpr int kGroundQueue = kGeometryQueue - 1;

struct Vertex {
    float position[3];
    float normal[3];
    float uv0[2];
    float uv1[2];
    float color[4];
    float tangent[4];
};

struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> uniforms;

    // Ask only after linking. A name the program does not use gives -1, which is remembered too,
    // and glUniform calls ignore that location; DrawCamera relies on this when it sets
    // uCameraPosition for programs without it.
    GLint U(const char* name)
    {
        auto it = uniforms.find(name);
        if (it == uniforms.end())
            it = uniforms.emplace(name, glGetUniformLocation(id, name)).first;
        return it->second;
    }

    // `defines` are #define lines for the fragment shader.
    Result<void> Build(const char* fragment, const char* what, const std::string& defines = {})
    {
        id = VELMORO_TRY(LinkProgram(std::string(sh::kVersion) + sh::kVertex,
                                     std::string(sh::kVersion) + defines + sh::kSurfaceCommon + fragment, what));
        glUseProgram(id);
        for (int i = 0; i < sh::kSlotCount; ++i)
            glUniform1i(U(sh::kSamplerNames[i]), i);
        glUniform1i(U("uSpecularCube"), sh::kSpecularCubeUnit);
        glUniform1i(U("uBrdfTable"), sh::kBrdfTableUnit);
        glUniform1i(U("uSceneColor"), sh::kSceneColorUnit);
        glUniform1i(U("uShadowMap"), 0);
        return {};
    }
};

// A draft's geometry: a model in motion is drawn from fewer triangles, each sub-mesh simplified
// as far as no surface moves by more than kDraftError of the mesh's size (a third of a pixel of
// the watch page's preview in points), and to no fewer than a fifth of its triangles, so
// that the shading stays as smooth as the whole mesh's. The outline and the seams between
// parts and between texture islands stay where they are, and the vertices kept are the mesh's
// own, with their normals and coordinates. Software OpenGL sets up every triangle on the app's
// thread, and a finely modelled watch has far more triangles than the preview has pixels to
// show them: a draft of a service watch draws a quarter of them (7.1k of 28.8k). Meshes too
// small to gain are drawn whole.
constexpr float kDraftError = 0.001f;
constexpr std::uint32_t kDraftMinimumIndices = 3 * 256;

struct GpuMesh {
    std::weak_ptr<Mesh> mesh;
    std::uint64_t revision = 0;
    GLuint vao = 0, vertices = 0, indices = 0;
    bool drawable = false;
    bool tangents = false; // the mesh brought its own
    // Each simplified sub-mesh and its draft, stored after the mesh's own indices.
    std::vector<std::pair<SubMesh, SubMesh>> drafts;

    SubMesh DraftOf(const SubMesh& range) const
    {
        for (const auto& [whole, draft] : drafts)
            if (whole.firstIndex == range.firstIndex && whole.indexCount == range.indexCount)
                return draft;
        return range;
    }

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
    // What lies behind transmitting surfaces: the opaque part of the picture, mipmapped.
    GLuint sceneFramebuffer = 0, sceneTexture = 0;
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
        if (sceneFramebuffer)
            glDeleteFramebuffers(1, &sceneFramebuffer);
        if (sceneTexture)
            glDeleteTextures(1, &sceneTexture);
        sampledFramebuffer = sampledColor = sampledDepth = resolveFramebuffer = resolveTexture = 0;
        sceneFramebuffer = sceneTexture = 0;
    }
};

struct SceneDraw {
    const Renderer* renderer = nullptr;
    GpuMesh* mesh = nullptr;
    const Material* material = nullptr;
    SubMesh range;
    Kind kind = Kind::Standard;
    int queue = 0;
    bool transmits = false; // drawn after the rest of its queue, over a copy of it
    float distance = 0.0f;
    Matrix4 model{1.0f};
    int ground = -1; // shadows: the index of its ground in the camera's grounds
};

// A ground's blurred map, kept while what casts it stands still on it (a model spinning about
// the ground's up stands still in the ground's frame, which turns with it).
struct ShadowMap {
    GLuint texture = 0; // we own it
    std::vector<ShadowCaster> casters; // as last drawn, their matrices taken into the ground's frame
    float softness = -1.0f;
    std::uint64_t lastUsed = 0;

    bool Holds(const std::vector<ShadowCaster>& now, float blur) const
    {
        if (blur != softness || now.size() != casters.size())
            return false;
        for (std::size_t i = 0; i < now.size(); ++i) {
            const ShadowCaster &a = now[i], &b = casters[i];
            if (a.vao != b.vao || a.firstIndex != b.firstIndex || a.indexCount != b.indexCount)
                return false;
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    if (std::abs(a.model[c][r] - b.model[c][r]) > 1e-4f)
                        return false;
        }
        return true;
    }
};

// A floor under a model and the shadow on it, drawn when its item comes.
struct Ground {
    GroundFrame frame;
    std::vector<ShadowCaster> casters;
    float strength = 0.45f;
    float softness = 0.08f; // the blur's share of the patch
};

// A material without a shader, or with one not tested for here, counts as Standard.
Kind KindOf(const Material& material)
{
    const ShaderPtr& shader = material.shader();
    if (shader && shader->name() == Shader::kShadowDrawer)
        return Kind::Shadow;
    if (shader && shader->name() == Shader::kUnlit)
        return Kind::Unlit;
    return Kind::Standard;
}

// Walks the tree depth first, parents before children. An inactive object hides its whole subtree,
// while a disabled component is passed over alone. The order found here decides ties in the later
// stable sorts.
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
    Program ground; // shadow catchers and laid floors
    // By the feature set a material uses, built as materials ask for them.
    std::unordered_map<unsigned, Program> lit_, unlit_;
    Material groundMaterial;
    int samples = 1;
    std::uint64_t frame = 0;
    std::unordered_map<std::uint64_t, GpuMesh> meshes;
    std::unordered_map<std::uint64_t, Surface> surfaces; // by target texture id; 0 is the screen
    GlTextureCache textures{GlTextureCache::Mipmaps::Yes};
    GlTextureCache* targets = nullptr; // the 2D renderer's; not ours
    GLuint materialSampler = 0; // repeating, mipmapped: how glTF samples by default
    GLuint draftSampler = 0; // the same from the nearest level alone, for drafts
    std::vector<Camera*> cameras;
    std::vector<Renderer*> renderers;
    std::vector<SceneDraw> items;
    std::vector<Ground> grounds; // of the camera being drawn
    // Made at the first lit draw and kept; null until then, or when it could not be made.
    std::unique_ptr<StudioEnvironment> environment;
    bool environmentTried = false;
    std::unique_ptr<ContactShadow> contactShadow;
    bool contactShadowTried = false;
    MeshPtr patch = UnitPatch(); // the floor a ground shadow is drawn on, scaled to its patch
    std::unordered_map<const Camera*, CameraLight> cameraLights; // AR cameras seen last frame
    std::map<std::pair<const Camera*, int>, ShadowMap> shadowMaps; // by camera and its ground
    Vector3 lightScale{1.0f}; // of the camera being drawn

    ~Impl()
    {
        for (auto& [id, mesh] : meshes)
            mesh.Release();
        ReleaseSurfaces(true);
        if (ground.id)
            glDeleteProgram(ground.id);
        for (auto* variants : {&lit_, &unlit_})
            for (auto& [features, program] : *variants)
                if (program.id)
                    glDeleteProgram(program.id);
        for (GLuint sampler : {materialSampler, draftSampler})
            if (sampler)
                glDeleteSamplers(1, &sampler);
        for (auto& [key, map] : shadowMaps)
            glDeleteTextures(1, &map.texture);
    }

    // Lets go of the maps of grounds that were not drawn this frame.
    void CollectShadowMaps()
    {
        for (auto it = shadowMaps.begin(); it != shadowMaps.end();) {
            if (it->second.lastUsed != frame) {
                glDeleteTextures(1, &it->second.texture);
                it = shadowMaps.erase(it);
            } else {
                ++it;
            }
        }
    }

    static MeshPtr UnitPatch()
    {
        auto mesh = std::make_shared<Mesh>();
        mesh->name = "GroundPatch";
        mesh->positions = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
        mesh->normals.assign(4, Vector3(0, 1, 0));
        mesh->indices = {0, 2, 1, 0, 3, 2};
        mesh->RecalculateBounds();
        return mesh;
    }

    void EnsureLighting()
    {
        if (!environmentTried) {
            environmentTried = true;
            Result<std::unique_ptr<StudioEnvironment>> made = StudioEnvironment::Create();
            if (made)
                environment = std::move(made).value();
            else
                Log::Error("3D renderer: no studio light: ", made.error());
        }
        if (!contactShadowTried) {
            contactShadowTried = true;
            Result<std::unique_ptr<ContactShadow>> made = ContactShadow::Create();
            if (made)
                contactShadow = std::move(made).value();
            else
                Log::Error("3D renderer: no contact shadows: ", made.error());
        }
    }

    // With all set everything goes; otherwise a surface goes when its target texture has died or
    // when it has been idle for more than 600 frames. Id 0, the screen, has no texture, so its
    // empty weak pointer, which counts as expired, must not condemn it.
    void ReleaseSurfaces(bool all)
    {
        for (auto it = surfaces.begin(); it != surfaces.end();) {
            Surface& surface = it->second;
            bool gone = it->first != 0 && surface.texture.expired();
            if (all || gone || frame - surface.lastUsed > 600) {
                // The 2D renderer's cache was given the GL name of the resolve texture, so it is
                // told before that texture is deleted. This also runs from the destructor, so the
                // cache last passed to Render has to outlive this object.
                if (targets && it->first != 0)
                    targets->RemoveRenderTarget(it->first);
                surface.Release();
                it = surfaces.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Must not run between CollectDraws and DrawCamera, whose items point to entries of this map.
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
        gpu.tangents = mesh->tangents.size() == count;
        std::vector<Vertex> vertices(count);
        for (std::size_t i = 0; i < count; ++i) {
            Vertex& v = vertices[i];
            const Vector3& p = mesh->positions[i];
            Vector3 n = i < mesh->normals.size() ? mesh->normals[i] : Vector3(0, 1, 0);
            Vector2 t0 = i < mesh->uv0.size() ? mesh->uv0[i] : Vector2(0.0f);
            Vector2 t1 = i < mesh->uv1.size() ? mesh->uv1[i] : Vector2(0.0f);
            Vector4 c = i < mesh->colors.size() ? mesh->colors[i] : Vector4(1.0f);
            Vector4 t = gpu.tangents ? mesh->tangents[i] : Vector4(0.0f);
            v = {{p.x, p.y, p.z}, {n.x, n.y, n.z},      {t0.x, t0.y},
                 {t1.x, t1.y},    {c.x, c.y, c.z, c.w}, {t.x, t.y, t.z, t.w}};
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
        const std::vector<std::uint32_t> indices = WithDrafts(*mesh, gpu);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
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
        attribute(5, 4, offsetof(Vertex, tangent));
        glBindVertexArray(0);
        return &gpu;
    }

    // The mesh's indices followed by the drafts of its sub-meshes (GpuMesh::drafts).
    static std::vector<std::uint32_t> WithDrafts(const Mesh& mesh, GpuMesh& gpu)
    {
        std::vector<std::uint32_t> indices = mesh.indices;
        gpu.drafts.clear();
        std::vector<SubMesh> ranges = mesh.subMeshes;
        if (ranges.empty())
            ranges.push_back({0, static_cast<std::uint32_t>(mesh.indices.size())});
        std::vector<std::uint32_t> simplified;
        for (const SubMesh& range : ranges) {
            if (range.indexCount < kDraftMinimumIndices ||
                std::uint64_t{range.firstIndex} + range.indexCount > mesh.indices.size())
                continue;
            simplified.resize(range.indexCount);
            const std::size_t target = range.indexCount / 15 * 3;
            const std::size_t kept = meshopt_simplify(
                simplified.data(), mesh.indices.data() + range.firstIndex, range.indexCount, &mesh.positions[0].x,
                mesh.positions.size(), sizeof(Vector3), target, kDraftError, meshopt_SimplifyLockBorder, nullptr);
            if (kept == 0 || kept * 10 > std::size_t{range.indexCount} * 9)
                continue; // not worth a second copy
            const SubMesh draft{static_cast<std::uint32_t>(indices.size()), static_cast<std::uint32_t>(kept)};
            indices.insert(indices.end(), simplified.begin(), simplified.begin() + static_cast<std::ptrdiff_t>(kept));
            gpu.drafts.emplace_back(range, draft);
        }
        return indices;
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

    // The box of `renderer`'s mesh carried into the world, as its eight corners.
    static void AddCorners(const Mesh& mesh, const Matrix4& model, std::vector<Vector3>& corners)
    {
        const Bounds& b = mesh.bounds();
        if (b.empty())
            return;
        for (int i = 0; i < 8; ++i) {
            const Vector3 p((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
            corners.push_back(Vector3(model * Vector4(p, 1.0f)));
        }
    }

    // The ground of a shadow catcher: its own plane, under the model it belongs to (every lit
    // renderer under the catcher's parent), in the catcher's frame.
    int CatcherGround(const SceneDraw& catcher, const Camera& camera)
    {
        const SceneObject& object = catcher.renderer->object();
        const SceneObject* model = object.parent() ? object.parent() : &object;
        Ground g;
        std::vector<Vector3> corners;
        for (Renderer* renderer : model->GetComponentsInChildren<Renderer>()) {
            const Material* material = renderer->material();
            if (!renderer->enabled() || !material || KindOf(*material) == Kind::Shadow ||
                !camera.DrawsLayer(renderer->object().layer()))
                continue;
            MeshPtr mesh = renderer->mesh();
            GpuMesh* gpu = Upload(mesh);
            if (!gpu)
                continue;
            const Matrix4 matrix = renderer->transform().LocalToWorldMatrix();
            g.casters.push_back({gpu->vao, 0, static_cast<unsigned>(mesh->indices.size()), matrix});
            AddCorners(*mesh, matrix, corners);
        }
        const Quaternion turn = object.transform().GetRotation();
        const Vector3 plane = catcher.renderer->bounds().center();
        g.frame = GroundFrame::Under(corners, turn * Vector3(0, 1, 0), turn * Vector3(1, 0, 0), &plane);
        const float alpha = catcher.material->baseColorFactor.a;
        g.strength = alpha > 0.0f ? alpha : 0.45f;
        g.softness = 0.07f + 0.01f * static_cast<float>(std::clamp(catcher.material->GetInt("_OutlineVal"), 0, 10));
        grounds.push_back(std::move(g));
        return static_cast<int>(grounds.size() - 1);
    }

    // The floor under everything lit that `camera` draws, where no catcher shows: level in
    // the world, or on the marker's plane for the AR camera while it tracks.
    void LayGround(const Camera& camera)
    {
        Ground g;
        std::vector<Vector3> corners;
        for (const SceneDraw& item : items) {
            if (item.kind != Kind::Standard)
                continue;
            g.casters.push_back({item.mesh->vao, item.range.firstIndex, item.range.indexCount, item.model});
            if (MeshPtr mesh = item.renderer->mesh())
                AddCorners(*mesh, item.model, corners);
        }
        if (g.casters.empty())
            return;
        // The patch turns with the model about the ground's up, so a spin leaves its map as it was.
        Vector3 up(0, 1, 0), across = Vector3(g.casters.front().model[0]);
        if (auto* tracking = camera.object().GetComponent<MarkerTracking>(); tracking && tracking->enabled())
            if (SceneObject* marker = tracking->target.get()) {
                const Quaternion turn = marker->transform().GetRotation();
                up = turn * Vector3(0, 1, 0);
            }
        g.frame = GroundFrame::Under(corners, up, across, nullptr);
        grounds.push_back(std::move(g));
        GpuMesh* gpu = Upload(patch);
        if (!gpu)
            return;
        SceneDraw floor;
        floor.mesh = gpu;
        floor.material = &groundMaterial;
        floor.range = {0, static_cast<std::uint32_t>(patch->indices.size())};
        floor.kind = Kind::Ground;
        floor.queue = kGroundQueue;
        floor.model = grounds.back().frame.PatchToWorld(grounds.back().softness);
        floor.ground = static_cast<int>(grounds.size() - 1);
        items.push_back(floor);
    }

    // What `camera` draws this frame, in drawing order, into `items`, with the grounds its
    // shadows lie on.
    void CollectDraws(const Camera& camera)
    {
        const Vector3 eye = camera.transform().GetPosition();
        items.clear();
        grounds.clear();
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
                SceneDraw item{renderer, gpu, material, range, KindOf(*material), material->renderQueue()};
                item.transmits = item.kind == Kind::Standard && material->transmits();
                item.distance = distance;
                item.model = model;
                items.push_back(item);
            }
        }
        bool catcherShows = false;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == Kind::Shadow) {
                items[i].ground = CatcherGround(items[i], camera);
                catcherShows = true;
            }
        if (!catcherShows)
            LayGround(camera);
        std::stable_sort(items.begin(), items.end(), [](const SceneDraw& a, const SceneDraw& b) {
            if (a.queue != b.queue)
                return a.queue < b.queue;
            if (a.transmits != b.transmits)
                return b.transmits;
            return a.queue <= kTransparentQueueStart ? a.distance < b.distance : a.distance > b.distance;
        });
    }

    // Binds `item`'s material (textures and values) to the program that draws it, and answers
    // that program; null when there is none. A draft (a view in motion) leaves out the normal
    // map, whose fine relief a moving picture at the draft's size does not show (the frame of
    // texture directions it needs and its fetch are a good part of a textured surface's cost),
    // and reads every map from its nearest level rather than blending two. The lacquer's
    // second lobe and the brushing stay: without them a draft's highlights visibly differ.
    Program* Prepare(const SceneDraw& item, const Matrix4& viewProjection, const Vector3& eye, bool draft)
    {
        const Material& m = *item.material;
        const TextureSlot* slots[sh::kSlotCount] = {
            &m.baseColorTexture,          &m.metallicRoughnessTexture, &m.normalTexture,
            &m.occlusionTexture,          &m.emissiveTexture,          &m.clearcoatTexture,
            &m.clearcoatRoughnessTexture, &m.clearcoatNormalTexture,   &m.transmissionTexture,
            &m.thicknessTexture,          &m.specularTexture,          &m.specularColorTexture,
            &m.anisotropyTexture};
        const bool lit = item.kind == Kind::Standard;
        unsigned features = 0;
        std::array<int, sh::kSlotCount> sets{};
        std::array<glm::mat3, sh::kSlotCount> transforms;
        transforms.fill(glm::mat3(1.0f));
        const int used = lit ? sh::kSlotCount : 1;
        const GLuint sampler = draft ? draftSampler : materialSampler;
        for (int i = 0; i < used; ++i) {
            const TextureSlot& slot = *slots[i];
            auto index = static_cast<std::size_t>(i);
            transforms[index] = slot.UvMatrix();
            sets[index] = slot.texCoord;
            // The normal map is still asked for in a draft, so that a long spin does not let it go.
            GLuint name = slot ? textures.Get(slot.texture, frame) : 0;
            if (draft && lit && i == sh::kNormalMap)
                name = 0;
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, name);
            glBindSampler(static_cast<GLuint>(i), lit ? sampler : 0);
            if (name)
                features |= 1u << i;
        }
        glActiveTexture(GL_TEXTURE0);

        if (m.alphaMode == AlphaMode::Mask)
            features |= sh::kAlphaMask;
        Program* program = nullptr;
        if (lit) {
            if (m.clearcoatFactor > 0.0f)
                features |= sh::kClearcoat;
            else
                features &=
                    ~((1u << sh::kClearcoatMap) | (1u << sh::kClearcoatRoughnessMap) | (1u << sh::kClearcoatNormalMap));
            if (m.transmits()) {
                features |= sh::kTransmission;
                if (m.thicknessFactor > 0.0f)
                    features |= sh::kVolume;
                else
                    features &= ~(1u << sh::kThicknessMap);
            } else {
                features &= ~((1u << sh::kTransmissionMap) | (1u << sh::kThicknessMap));
            }
            if (m.anisotropyStrength > 0.0f)
                features |= sh::kAnisotropy;
            else
                features &= ~(1u << sh::kAnisotropyMap);
            if (item.mesh->tangents)
                features |= sh::kVertexTangents;
            program = Variant(lit_, features, sh::kLitFragment, "lit");
        } else {
            program = Variant(unlit_, features, sh::kUnlitFragment, "unlit");
        }
        if (!program)
            return nullptr;
        Program& p = *program;
        glUseProgram(p.id);
        glUniformMatrix4fv(p.U("uViewProjection"), 1, GL_FALSE, &viewProjection[0][0]);
        glUniformMatrix4fv(p.U("uModel"), 1, GL_FALSE, &item.model[0][0]);
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(item.model)));
        glUniformMatrix3fv(p.U("uNormalMatrix"), 1, GL_FALSE, &normalMatrix[0][0]);
        glUniform4fv(p.U("uBaseColor"), 1, &m.baseColorFactor[0]);
        glUniform1i(p.U("uAlphaMode"), static_cast<int>(m.alphaMode));
        glUniform1f(p.U("uAlphaCutoff"), m.alphaCutoff);
        glUniform1iv(p.U("uUvSet"), sh::kSlotCount, sets.data());
        glUniformMatrix3fv(p.U("uUvTransform"), sh::kSlotCount, GL_FALSE, &transforms[0][0][0]);
        if (!lit)
            return program;
        glUniform3fv(p.U("uCameraPosition"), 1, &eye[0]);
        glUniform1f(p.U("uMetallic"), m.metallicFactor);
        glUniform1f(p.U("uRoughness"), m.roughnessFactor);
        const Vector3 emissive = m.emissiveFactor * m.emissiveStrength;
        glUniform3fv(p.U("uEmissive"), 1, &emissive[0]);
        glUniform1f(p.U("uNormalScale"), m.normalScale);
        glUniform1f(p.U("uOcclusionStrength"), m.occlusionStrength);
        if (environment)
            glUniform3fv(p.U("uIrradiance"), 9, &environment->irradiance()[0][0]);
        glUniform1f(p.U("uSpecularLevels"), static_cast<float>(StudioEnvironment::kSpecularLevels - 1));
        glUniform3fv(p.U("uLightScale"), 1, &lightScale[0]);
        glUniform1f(p.U("uClearcoat"), m.clearcoatFactor);
        glUniform1f(p.U("uClearcoatRoughness"), m.clearcoatRoughnessFactor);
        glUniform1f(p.U("uClearcoatNormalScale"), m.clearcoatNormalScale);
        glUniform1f(p.U("uTransmission"), m.transmissionFactor);
        glUniform1f(p.U("uIor"), std::max(m.ior, 1.0f));
        glUniform1f(p.U("uThickness"), m.thicknessFactor);
        glUniform1f(p.U("uAttenuationDistance"), m.attenuationDistance);
        glUniform3fv(p.U("uAttenuationColor"), 1, &m.attenuationColor[0]);
        glUniform1f(p.U("uModelScale"), std::cbrt(std::abs(glm::determinant(glm::mat3(item.model)))));
        glUniform1f(p.U("uSpecularFactor"), m.specularFactor);
        glUniform3fv(p.U("uSpecularColor"), 1, &m.specularColorFactor[0]);
        glUniform1f(p.U("uAnisotropyStrength"), m.anisotropyStrength);
        glUniform2f(p.U("uAnisotropyDirection"), std::cos(m.anisotropyRotation), std::sin(m.anisotropyRotation));
        return program;
    }

    // The program for `features` out of `variants`, built the first time it is asked for; null
    // when it does not build (said in the log).
    Program* Variant(std::unordered_map<unsigned, Program>& variants, unsigned features, const char* fragment,
                     const char* what)
    {
        auto [it, inserted] = variants.try_emplace(features);
        if (inserted) {
            std::string defines;
            for (int i = 0; i < sh::kSlotCount; ++i)
                if (features & (1u << i))
                    defines += Log::Concat("#define ", sh::kSlotNames[i], "\n");
            const std::pair<unsigned, const char*> named[] = {{sh::kClearcoat, "CLEARCOAT"},
                                                              {sh::kTransmission, "TRANSMISSION"},
                                                              {sh::kVolume, "VOLUME"},
                                                              {sh::kAnisotropy, "ANISOTROPY"},
                                                              {sh::kVertexTangents, "VERTEX_TANGENTS"},
                                                              {sh::kAlphaMask, "ALPHA_MASK"}};
            for (auto [bit, name] : named)
                if (features & bit)
                    defines += Log::Concat("#define ", name, "\n");
            if (Result<void> built = it->second.Build(fragment, what, defines); !built) {
                Log::Error("3D renderer: ", built.error());
                if (it->second.id)
                    glDeleteProgram(it->second.id);
                it->second.id = 0;
            }
        }
        return it->second.id ? &it->second : nullptr;
    }

    // Copies what `surface` holds so far into its scene texture, for transmitting surfaces to
    // look through; its mipmaps (what rough glass sees) only when `blurred`.
    void CopyScene(Surface& surface, bool blurred)
    {
        if (!surface.sceneTexture) {
            glGenTextures(1, &surface.sceneTexture);
            glBindTexture(GL_TEXTURE_2D, surface.sceneTexture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, surface.width, surface.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glGenerateMipmap(GL_TEXTURE_2D);
            glGenFramebuffers(1, &surface.sceneFramebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, surface.sceneFramebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface.sceneTexture, 0);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, surface.sampledFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface.sceneFramebuffer);
        glBlitFramebuffer(0, 0, surface.width, surface.height, 0, 0, surface.width, surface.height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, surface.sampledFramebuffer);
        glActiveTexture(GL_TEXTURE0 + sh::kSceneColorUnit);
        glBindTexture(GL_TEXTURE_2D, surface.sceneTexture);
        glBindSampler(sh::kSceneColorUnit, 0);
        if (blurred)
            glGenerateMipmap(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
    }

    // Draws `items` (CollectDraws) with `camera` into `surface`, which is bound.
    void DrawCamera(const Camera& camera, Surface& surface, bool draft, SceneRenderStats& stats)
    {
        const float aspect = static_cast<float>(surface.width) / static_cast<float>(surface.height);
        const Matrix4 viewProjection = camera.ProjectionMatrix(aspect) * camera.ViewMatrix();
        const Vector3 eye = camera.transform().GetPosition();
        auto begin = [] {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glEnable(GL_MULTISAMPLE);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        };
        begin();
        if (environment) {
            glActiveTexture(GL_TEXTURE0 + sh::kSpecularCubeUnit);
            glBindTexture(GL_TEXTURE_CUBE_MAP, environment->specularCube());
            glBindSampler(sh::kSpecularCubeUnit, 0);
            glActiveTexture(GL_TEXTURE0 + sh::kBrdfTableUnit);
            glBindTexture(GL_TEXTURE_2D, environment->brdfTable());
            glBindSampler(sh::kBrdfTableUnit, 0);
            glActiveTexture(GL_TEXTURE0);
        }
        bool sceneCopied = false;
        for (const SceneDraw& item : items) {
            if (item.transmits && !sceneCopied) {
                // Smooth glass (a watch crystal) reads the picture's first level only.
                const bool blurred = std::any_of(items.begin(), items.end(), [](const SceneDraw& d) {
                    return d.transmits && (d.material->roughnessFactor > 0.0f || d.material->metallicRoughnessTexture);
                });
                CopyScene(surface, blurred);
                sceneCopied = true;
            }
            if (item.kind == Kind::Shadow || item.kind == Kind::Ground) {
                if (!contactShadow || item.ground < 0 || grounds[static_cast<std::size_t>(item.ground)].casters.empty())
                    continue;
                const Ground& g = grounds[static_cast<std::size_t>(item.ground)];
                const Matrix4 toGround = g.frame.WorldToGround();
                std::vector<ShadowCaster> relative = g.casters;
                for (ShadowCaster& caster : relative)
                    caster.model = toGround * caster.model;
                ShadowMap& map = shadowMaps[{&camera, item.ground}];
                map.lastUsed = frame;
                if (!map.texture)
                    map.texture = ContactShadow::MakeMap();
                if (!map.Holds(relative, g.softness)) {
                    contactShadow->Draw(g.frame, g.casters, g.softness, map.texture);
                    map.casters = std::move(relative);
                    map.softness = g.softness;
                    ++stats.shadowMaps;
                    begin();
                }
                glUseProgram(ground.id);
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, map.texture);
                glBindSampler(0, 0);
                glUniformMatrix4fv(ground.U("uViewProjection"), 1, GL_FALSE, &viewProjection[0][0]);
                glUniformMatrix4fv(ground.U("uModel"), 1, GL_FALSE, &item.model[0][0]);
                const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(item.model)));
                glUniformMatrix3fv(ground.U("uNormalMatrix"), 1, GL_FALSE, &normalMatrix[0][0]);
                glUniformMatrix4fv(ground.U("uWorldToGround"), 1, GL_FALSE, &toGround[0][0]);
                glUniform1f(ground.U("uShadowStrength"), g.strength);
                glEnable(GL_BLEND);
                glDepthMask(GL_FALSE);
                glDisable(GL_CULL_FACE);
            } else {
                if (!Prepare(item, viewProjection, eye, draft))
                    continue;
                if (item.material->blends()) {
                    glEnable(GL_BLEND);
                    glDepthMask(GL_FALSE);
                } else {
                    glDisable(GL_BLEND);
                    glDepthMask(GL_TRUE);
                }
                if (item.material->doubleSided) {
                    glDisable(GL_CULL_FACE);
                } else {
                    glEnable(GL_CULL_FACE);
                    glCullFace(GL_BACK);
                    // A mirroring pose turns the winding of every triangle around.
                    glFrontFace(glm::determinant(glm::mat3(item.model)) < 0.0f ? GL_CW : GL_CCW);
                }
            }
            const SubMesh range = draft ? item.mesh->DraftOf(item.range) : item.range;
            glBindVertexArray(item.mesh->vao);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(range.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(std::size_t{range.firstIndex} * sizeof(std::uint32_t)));
            ++stats.drawCalls;
            stats.triangles += range.indexCount / 3;
        }
        glBindVertexArray(0);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glDisable(GL_DEPTH_TEST);
        for (GLuint unit = 0; unit < 16; ++unit)
            glBindSampler(unit, 0);
    }

    // The environment's scale for `camera`: its picture's light for a tracking AR camera, the
    // studio's own otherwise.
    Vector3 LightFor(Engine& engine, const Camera& camera, std::unordered_map<const Camera*, CameraLight>& seen)
    {
        auto* tracking = camera.object().GetComponent<MarkerTracking>();
        auto* ar = engine.services().TryGet<ArTrackingEngine>();
        if (!tracking || !tracking->enabled() || tracking->status() != TrackingStatus::Running || !ar)
            return Vector3(1.0f);
        const TrackingSnapshot& snapshot = ar->snapshot();
        if (!snapshot.picture || snapshot.picture->pixels().empty())
            return Vector3(1.0f);
        auto it = cameraLights.find(&camera);
        CameraLight& light = seen[&camera] = it != cameraLights.end() ? it->second : CameraLight{};
        light.Add(*snapshot.picture, snapshot.pictureNumber);
        return light.scale();
    }
};

GlSceneRenderer::GlSceneRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlSceneRenderer::~GlSceneRenderer() = default;

Result<std::unique_ptr<GlSceneRenderer>> GlSceneRenderer::Create()
{
    auto impl = std::make_unique<Impl>();
    // The plain variants now, so a shader that cannot build fails here rather than later.
    if (!impl->Variant(impl->lit_, 0, sh::kLitFragment, "lit") ||
        !impl->Variant(impl->unlit_, 0, sh::kUnlitFragment, "unlit"))
        return Error{std::string("the 3D shaders do not build (the log says why)")};
    VELMORO_TRY(impl->ground.Build(sh::kGroundShadowFragment, "shadow"));
    impl->groundMaterial.alphaMode = AlphaMode::Blend;
    glGenSamplers(1, &impl->materialSampler);
    glSamplerParameteri(impl->materialSampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(impl->materialSampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glSamplerParameteri(impl->materialSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(impl->materialSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenSamplers(1, &impl->draftSampler);
    glSamplerParameteri(impl->draftSampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(impl->draftSampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glSamplerParameteri(impl->draftSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glSamplerParameteri(impl->draftSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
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
    std::unordered_map<const Camera*, CameraLight> lights;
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
        impl.lightScale = impl.LightFor(engine, *camera, lights);
        if (std::any_of(impl.items.begin(), impl.items.end(),
                        [](const SceneDraw& item) { return item.kind != Kind::Unlit; }))
            impl.EnsureLighting();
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
        impl.DrawCamera(*camera, *surface, quality_ == Quality::Draft, stats_);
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
    impl.cameraLights = std::move(lights);
    impl.CollectShadowMaps();

    impl.CollectMeshes();
    impl.textures.Collect(impl.frame, 600);
    impl.ReleaseSurfaces(false);
    stats_.meshes = impl.meshes.size();
    stats_.textures = impl.textures.size();
}

// Runs the collection outside a frame. The frame number has not moved, so surfaces idle for 600
// frames or fewer stay as long as their target textures live.
void GlSceneRenderer::UnloadUnusedAssets()
{
    Impl& impl = *impl_;
    impl.CollectMeshes();
    impl.textures.Collect(impl.frame, std::numeric_limits<std::uint64_t>::max());
    impl.ReleaseSurfaces(false);
}

} // namespace velmoro
