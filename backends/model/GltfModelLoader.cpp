/*
 * Turns the bytes of one binary glTF file into scene objects, in two stages so that the slow one
 * can leave the main thread. Parse checks the container, lets tinygltf read the description with
 * file access refused and pictures decoded by our codec, then has the Converter read the meshes
 * the node tree shows. Build afterwards makes the objects, materials and skins in the engine. Load
 * runs both stages in a row; Open queues a Job for the one Worker thread, and the opening's Finish
 * runs Build. Bad data throws DataError in either stage and comes back as a failed Result.
 */
#include "GltfModelLoader.h"

#include "backends/ImageCodec.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shader.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace velmoro {

namespace {

// The extensions a file may list as required; Read refuses a file that requires another. One that
// is merely used and not listed here does not stop the file.
constexpr std::array<std::string_view, 10> kReadExtensions = {
    "KHR_mesh_quantization",          "KHR_texture_transform",      "KHR_materials_unlit",
    "KHR_materials_clearcoat",        "KHR_materials_transmission", "KHR_materials_ior",
    "KHR_materials_volume",           "KHR_materials_specular",     "KHR_materials_anisotropy",
    "KHR_materials_emissive_strength"};
// The deepest node accepted, counting a root as 0. ReadNode and MakeNode call themselves once a
// level, so this also bounds the stack a long chain of nodes can use.
constexpr int kMaxDepth = 128;

// Thrown inside the loader only; Load turns it into a failed Result.
struct DataError {
    std::string reason;
};

// Joins the parts into one text and throws it. As it never returns, the code after a failed check
// may count on the check having held.
template <class... Parts>
[[noreturn]] void Fail(const Parts&... parts)
{
    throw DataError{Log::Concat(parts...)};
}

// Puts the bytes together low one first, so neither the machine's byte order nor the address's
// alignment matters: 67 6C 54 46 becomes 0x46546C67. Each byte is widened before its shift, as 24
// bits up would not fit a signed int.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The binary container's own framing, checked before tinygltf sees the bytes.
void CheckContainer(std::span<const std::uint8_t> bytes)
{
    // Twelve bytes of file header and eight of the first chunk's header: the fixed offsets read
    // below, up to 16 + 4, all lie within them.
    if (bytes.size() < 20)
        Fail("the file is too short to be a glTF binary (", bytes.size(), " bytes)");
    if (Le32(bytes.data()) != 0x46546C67u)
        Fail("the file is not a glTF binary (its first bytes are not \"glTF\")");
    if (std::uint32_t version = Le32(bytes.data() + 4); version != 2)
        Fail("the file is glTF version ", version, "; only version 2 is read");
    // Bytes after the stated length are let through; a length greater than what is there is not.
    // The chunk checks below measure against this stated length.
    std::uint32_t length = Le32(bytes.data() + 8);
    if (length > bytes.size())
        Fail("the file is cut short: its header says ", length, " bytes, ", bytes.size(), " are there");
    // Held in 64 bits so that adding 20 cannot wrap: a stated 0xFFFFFFFF stays a huge number and
    // fails the test below.
    std::uint64_t jsonLength = Le32(bytes.data() + 12);
    if (Le32(bytes.data() + 16) != 0x4E4F534Au)
        Fail("the file's first chunk is not its JSON description");
    if (20 + jsonLength > length)
        Fail("the file is cut short inside its JSON description");
    // The binary chunk, when one follows: the parser copies as many bytes as its header says,
    // so they must all be in the file.
    const std::uint64_t binAt = 20 + jsonLength;
    // With fewer than eight bytes left there is no second chunk header to read. For a JSON part of
    // 100 bytes the header lies at 120; in a file of 140 bytes a chunk of 12 just fits and one of
    // 13 is refused.
    if (binAt + 8 <= length && binAt + 8 + Le32(bytes.data() + binAt) > length)
        Fail("the file is cut short inside its binary chunk");
}

// File access, refused whatever is asked: a bundle is read from its own bytes only. The first
// refused path is kept for the error.
struct FileRefusals {
    std::string first;
    void Note(const std::string& path)
    {
        // Parse takes an empty `first` to mean that nothing was refused, so an empty path has to
        // be recorded as some text. The cut at 80 characters keeps a long path from filling the
        // error message.
        if (first.empty())
            first = path.empty() ? std::string("(empty)") : path.substr(0, 80);
    }
};
bool RefuseFileExists(const std::string& path, void* user)
{
    static_cast<FileRefusals*>(user)->Note(path);
    return false;
}
// Hands the path back unchanged, so nothing in it is expanded. This touches no file and therefore
// is not noted as a refusal.
std::string KeepPath(const std::string& path, void*) { return path; }
bool RefuseRead(std::vector<unsigned char>*, std::string*, const std::string& path, void* user)
{
    static_cast<FileRefusals*>(user)->Note(path);
    return false;
}
bool RefuseWrite(std::string*, const std::string& path, const std::vector<unsigned char>&, void* user)
{
    static_cast<FileRefusals*>(user)->Note(path);
    return false;
}

struct ImageContext {
    ImageLimits limits;
    const tinygltf::Model* model = nullptr; // the one being read: its buffers and views come before its pictures
    // Filled by DecodeImage while the parser runs and looked up by Slot in Build. Textures that
    // name the same picture share one entry.
    std::map<int, TexturePtr> textures; // by glTF image index
};

// tinygltf hands a picture stored in a view over without checking that the view lies inside its
// buffer; a file whose view reaches past its buffer would have the decoder read beyond it.
bool InsideItsBuffer(const tinygltf::Model& model, int viewIndex, const unsigned char* bytes, std::size_t size)
{
    // The description comes from the file, so both indices are checked before they are used.
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= model.bufferViews.size())
        return false;
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        return false;
    const std::vector<unsigned char>& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    // The offset is tested first so that the subtraction cannot wrap, which a sum of offset and
    // size could. In a buffer of 100 bytes a view at 90 may hold 10 bytes, not 11. The pointer
    // must also be the view's own start, or the sizes would say nothing about `bytes`.
    return view.byteOffset <= buffer.size() && size <= buffer.size() - view.byteOffset &&
        bytes == buffer.data() + view.byteOffset;
}

// tinygltf calls this for a picture while it reads the file; returning false makes the read fail
// with the text added to *err. `user` must be the ImageContext Parse registers, with its model
// set. The limits come from there, and the two requested sizes are not used.
bool DecodeImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                 const unsigned char* bytes, int size, void* user)
{
    auto& context = *static_cast<ImageContext*>(user);
    // Tested while size is still signed: a negative one cast to std::size_t would become enormous.
    if (!bytes || size <= 0) {
        *err += "picture " + std::to_string(index) + " is empty\n";
        return false;
    }
    // A picture written into the JSON as a data URI has no view. Its bytes are the parser's own
    // decoded copy, so there is no buffer to compare them with.
    if (image->bufferView >= 0 &&
        !InsideItsBuffer(*context.model, image->bufferView, bytes, static_cast<std::size_t>(size))) {
        *err += "picture " + std::to_string(index) + " lies past the end of its buffer\n";
        return false;
    }
    auto decoded = ImageCodec::Decode({bytes, static_cast<std::size_t>(size)}, context.limits);
    if (!decoded) {
        *err += "picture " + std::to_string(index) + " cannot be used: " + decoded.error() + "\n";
        return false;
    }
    // The pixels stay in our texture; tinygltf keeps only the picture's size.
    image->width = decoded.value()->width();
    image->height = decoded.value()->height();
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    // Comes after the width and height are taken, since the move empties `decoded`.
    context.textures[index] = std::move(decoded).value();
    return true;
}

// Bytes of one component. 0 marks a type that is not read, which Locate turns into an error.
int ComponentSize(int type)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

int ComponentsOf(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0; // matrices are no vertex data we read
    }
}

// Reads one component as a float, scaled to 0..1 or -1..1 when normalized. Wider types are copied
// out byte by byte because a file may place them at an address that is not aligned for them.
float ReadComponent(const std::uint8_t* p, int type, bool normalized)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        auto v = static_cast<float>(static_cast<std::int8_t>(*p));
        // -128 / 127 is about -1.008, so the clamp makes -128 and -127 both mean -1. The 16-bit
        // case below does the same for -32768.
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        auto v = static_cast<float>(*p);
        return normalized ? v / 255.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t s;
        std::memcpy(&s, p, 2);
        auto v = static_cast<float>(s);
        return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t s;
        std::memcpy(&s, p, 2);
        auto v = static_cast<float>(s);
        return normalized ? v / 65535.0f : v;
    }
    // ReadVectors does not get this far with other types: Locate refuses those of unknown size,
    // and ReadVectors itself refuses 32-bit integers.
    default: return 0.0f;
    }
}

std::uint32_t ReadIndex(const std::uint8_t* p, int type)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return *p;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    // Stands for 32-bit indices: ReadIndices lets only the three unsigned types through before it
    // calls this.
    default: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Whether none of `count` floats is infinite or not a number: their exponent bits are not all
// set. A test on the bits folded over the whole array, so it vectorises.
bool AllFinite(const float* values, std::size_t count)
{
    std::uint32_t special = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, values + i, 4);
        // The mask picks the eight exponent bits. 1.0 is 0x3F800000 and passes; infinity is
        // 0x7F800000 and a NaN has the same exponent with other low bits, so both are caught.
        // There is no early exit, as a branch would stop the loop from vectorising.
        special |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    }
    return special == 0;
}

// One primitive, read and checked, before it joins its mesh.
struct Part {
    // Sets the vertex count. The other vertex arrays are either empty, meaning that the file gave
    // none, or exactly this long; ReadPart checks that.
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    // After ReadPart xyz is of unit length or zero, and w is 1 or -1.
    std::vector<Vector4> tangents;
    bool needsTangents = false; // its material bends normals or brushes highlights
    std::vector<Vector2> uv0, uv1;
    std::vector<Vector4> colors;
    // Plain triangles whatever mode the file used, three corners each, numbered within this part.
    // Join shifts them when several parts share a mesh.
    std::vector<std::uint32_t> indices;
    int material = -1;
};

struct LoadedMesh {
    MeshPtr mesh;
    // Entry i belongs to the mesh's sub-mesh i, as Join adds to both in step.
    std::vector<int> materials; // glTF material index of each sub-mesh, -1 for the default
};

// Holds what the two stages share: Read fills roots_ and meshes_, and Build uses them, so Read
// must have succeeded first. The model and the images are held by reference and must outlive the
// converter. Failures leave by DataError, with no attempt to undo what was stored, so a converter
// that has thrown is not to be used again.
class Converter {
public:
    Converter(const tinygltf::Model& model, const ModelLimits& limits, ImageContext& images)
        : model_(model),
          limits_(limits),
          images_(images)
    {}

    // The part that needs no engine, on any thread: the file's checks, the node tree walked and
    // checked, and every mesh the tree shows read into its arrays.
    void Read()
    {
        for (const std::string& required : model_.extensionsRequired)
            if (std::find(kReadExtensions.begin(), kReadExtensions.end(), required) == kReadExtensions.end())
                Fail("the file needs the glTF extension ", required, ", which the viewer does not read");
        if (model_.nodes.size() > limits_.maxNodes)
            Fail("the file has ", model_.nodes.size(), " nodes, more than the ", limits_.maxNodes, " allowed");

        // The file's default scene, else its first one, else -1 for a file without scenes.
        int sceneIndex = model_.defaultScene >= 0 ? model_.defaultScene : (model_.scenes.empty() ? -1 : 0);
        if (sceneIndex >= 0) {
            if (static_cast<std::size_t>(sceneIndex) >= model_.scenes.size())
                Fail("the file's default scene ", sceneIndex, " does not exist");
            const tinygltf::Scene& scene = model_.scenes[static_cast<std::size_t>(sceneIndex)];
            roots_ = scene.nodes;
            if (!scene.name.empty())
                rootName_ = scene.name;
        } else {
            // Without a scene the roots are the nodes that no other node lists as a child: if node
            // 0 has children 1 and 2, only 0 is a root. A child index out of range is passed over
            // here, since ReadNode refuses it when it gets there.
            std::vector<bool> isChild(model_.nodes.size(), false);
            for (const tinygltf::Node& node : model_.nodes)
                for (int child : node.children)
                    if (child >= 0 && static_cast<std::size_t>(child) < isChild.size())
                        isChild[static_cast<std::size_t>(child)] = true;
            for (std::size_t i = 0; i < model_.nodes.size(); ++i)
                if (!isChild[i])
                    roots_.push_back(static_cast<int>(i));
        }
        // Also reached without a scene when each node is some other node's child, as in a ring,
        // which leaves no root to start from.
        if (roots_.empty())
            Fail("the file holds no model (its scene has no nodes)");
        // One list for all roots, so a node reached from two of them is refused just like one
        // reached twice below the same root.
        std::vector<bool> seen(model_.nodes.size(), false);
        for (int root : roots_)
            ReadNode(root, seen, 0);
    }

    // The rest, on the main thread after Read(): the scene objects under `holder`, with the
    // meshes read before, materials and skins.
    void Build(Engine& engine, SceneObject& holder)
    {
        // Kept for MakeNode, which makes the objects through it.
        engine_ = &engine;
        objects_.assign(model_.nodes.size(), nullptr);
        SceneObject* parent = &holder;
        // A single root hangs directly under the holder. Several are gathered under one object
        // that bears the scene's name, or "Model" if it has none.
        if (roots_.size() > 1)
            parent = engine.CreateObject(rootName_, &holder);
        for (int root : roots_)
            MakeNode(root, *parent, 0);
        // Must come after the whole tree is made: a joint may be a node that is visited later than
        // the mesh it moves.
        BindSkins();
    }

private:
    void ReadNode(int index, std::vector<bool>& seen, int depth)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= model_.nodes.size())
            Fail("a node refers to node ", index, ", which does not exist");
        if (depth > kMaxDepth)
            Fail("the node tree is more than ", kMaxDepth, " levels deep");
        const auto slot = static_cast<std::size_t>(index);
        if (seen[slot])
            Fail("node ", index, " appears twice in the node tree");
        // Marked before the children are visited, so a ring of nodes meets its own mark and fails
        // instead of going round.
        seen[slot] = true;
        const tinygltf::Node& node = model_.nodes[slot];
        // Called for what it leaves in meshes_; the returned reference is not needed here. Build
        // finds the mesh there later.
        if (node.mesh >= 0)
            MeshFor(node.mesh);
        for (int child : node.children)
            ReadNode(child, seen, depth + 1);
    }

    void MakeNode(int index, SceneObject& parent, int depth)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= model_.nodes.size())
            Fail("a node refers to node ", index, ", which does not exist");
        if (depth > kMaxDepth)
            Fail("the node tree is more than ", kMaxDepth, " levels deep");
        auto slot = static_cast<std::size_t>(index);
        // A filled slot does here what `seen` does in ReadNode.
        if (objects_[slot])
            Fail("node ", index, " appears twice in the node tree");
        const tinygltf::Node& node = model_.nodes[slot];
        std::string name = node.name.empty() ? "Node " + std::to_string(index) : node.name;
        SceneObject* object = engine_->CreateObject(std::move(name), &parent);
        // Stored by node index so that ObjectOf can find the joints of a skin.
        objects_[slot] = object;
        SetPose(node, object->transform());
        if (node.mesh >= 0)
            AttachMesh(node, *object);
        for (int child : node.children)
            MakeNode(child, *object, depth + 1);
    }

    // Sets the local pose from the node's matrix if it has one, otherwise from its separate
    // translation, rotation and scale. A list of an unexpected length is passed over and leaves
    // that part of the transform as it was.
    static void SetPose(const tinygltf::Node& node, Transform& transform)
    {
        auto finite = [](const std::vector<double>& values) {
            return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
        };
        if (!finite(node.matrix) || !finite(node.translation) || !finite(node.rotation) || !finite(node.scale))
            Fail("node \"", node.name, "\" has a pose that is not a finite number");
        if (node.matrix.size() == 16) {
            // The sixteen numbers run column by column, so i / 4 is the column and i % 4 the row:
            // number 13 lands in m[3][1], the y of the translation.
            Matrix4 m(1.0f);
            for (int i = 0; i < 16; ++i)
                m[i / 4][i % 4] = static_cast<float>(node.matrix[static_cast<std::size_t>(i)]);
            // The length of each of the first three columns is the scale along that axis. Lengths
            // are never negative, so a mirroring has to be found from the determinant, and x is
            // given the sign. A diagonal of (2, -3, 4) becomes scale (-2, 3, 4) with a half turn
            // about z, which is the same map.
            Vector3 scale(glm::length(Vector3(m[0])), glm::length(Vector3(m[1])), glm::length(Vector3(m[2])));
            if (glm::determinant(glm::mat3(m)) < 0.0f)
                scale.x = -scale.x;
            glm::mat3 turn(1.0f);
            // Dividing the scale out leaves the rotation. An axis scaled to zero has no direction
            // left, so its column is set to zero instead of being divided by zero.
            for (int axis = 0; axis < 3; ++axis)
                turn[axis] = scale[axis] != 0.0f ? Vector3(m[axis]) / scale[axis] : Vector3(0.0f);
            transform.localPosition = Vector3(m[3]);
            transform.localRotation = glm::normalize(glm::quat_cast(turn));
            transform.localScale = scale;
            return;
        }
        if (node.translation.size() == 3)
            transform.localPosition = {node.translation[0], node.translation[1], node.translation[2]};
        // glTF stores x, y, z, w while the constructor takes w first. A rotation of length zero
        // cannot be normalized and becomes no rotation.
        if (node.rotation.size() == 4) {
            Quaternion q(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                         static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2]));
            transform.localRotation = glm::length(q) > 0.0f ? glm::normalize(q) : Quaternion(1, 0, 0, 0);
        }
        if (node.scale.size() == 3)
            transform.localScale = {node.scale[0], node.scale[1], node.scale[2]};
    }

    void AttachMesh(const tinygltf::Node& node, SceneObject& object)
    {
        const LoadedMesh& loaded = MeshFor(node.mesh);
        Renderer* renderer = nullptr;
        if (node.skin >= 0) {
            // Checked here because BindSkins indexes the skins with this number without a further
            // test.
            if (static_cast<std::size_t>(node.skin) >= model_.skins.size())
                Fail("node \"", node.name, "\" refers to skin ", node.skin, ", which does not exist");
            auto* skinned = object.AddComponent<SkinnedMeshRenderer>();
            skinned->sharedMesh = loaded.mesh;
            // The joints' objects may not exist yet, so the pair waits for BindSkins.
            pendingSkins_.emplace_back(skinned, node.skin);
            renderer = skinned;
        } else {
            object.AddComponent<MeshFilter>()->sharedMesh = loaded.mesh;
            renderer = object.AddComponent<MeshRenderer>();
        }
        // Each renderer gets its own copies, so a change to one node's material leaves other nodes
        // that use the same glTF material alone. The mesh, by contrast, is shared.
        for (int material : loaded.materials)
            renderer->materials.push_back(std::make_shared<Material>(MaterialFor(material)));
    }

    void BindSkins()
    {
        // A joint that is not in the shown scene adds a null and still keeps its place, so
        // bones[i] remains joint i of the skin.
        for (auto& [renderer, skinIndex] : pendingSkins_) {
            const tinygltf::Skin& skin = model_.skins[static_cast<std::size_t>(skinIndex)];
            for (int joint : skin.joints)
                renderer->bones.push_back(ObjectOf(joint));
            // The skin's named skeleton node, else its first joint, else null for a skin with no
            // joints.
            renderer->rootBone = skin.skeleton >= 0 ? ObjectOf(skin.skeleton)
                                                    : (skin.joints.empty() ? nullptr : ObjectOf(skin.joints.front()));
        }
    }

    SceneObject* ObjectOf(int node) const
    {
        // Null for an index out of range, and also for a node outside the scene, whose slot was
        // never filled.
        return node >= 0 && static_cast<std::size_t>(node) < objects_.size() ? objects_[static_cast<std::size_t>(node)]
                                                                             : nullptr;
    }

    // Meshes used by several nodes are read once and shared.
    const LoadedMesh& MeshFor(int index)
    {
        // In Build this lookup finds the mesh, as Read has walked the same tree. It has to, for
        // Parse empties the buffers after Read. The reference stays valid while others are added,
        // because a std::map does not move its entries.
        if (auto it = meshes_.find(index); it != meshes_.end())
            return it->second;
        // Callers pass only indices from 0 up, so the upper end is what is left to test.
        if (static_cast<std::size_t>(index) >= model_.meshes.size())
            Fail("a node refers to mesh ", index, ", which does not exist");
        const tinygltf::Mesh& source = model_.meshes[static_cast<std::size_t>(index)];
        std::vector<Part> parts;
        for (const tinygltf::Primitive& primitive : source.primitives)
            parts.push_back(ReadPart(source, primitive));
        // Stored only once the whole mesh has been read and joined. A mesh without primitives
        // gives an empty one.
        return meshes_[index] = Join(source.name, std::move(parts));
    }

    Part ReadPart(const tinygltf::Mesh& mesh, const tinygltf::Primitive& primitive)
    {
        // A negative mode means that the file names none, for which glTF prescribes triangles.
        const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
        if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
            mode != TINYGLTF_MODE_TRIANGLE_FAN)
            Fail("mesh \"", mesh.name, "\" draws points or lines (mode ", mode, "), which the viewer does not draw");
        auto position = primitive.attributes.find("POSITION");
        if (position == primitive.attributes.end())
            Fail("mesh \"", mesh.name, "\" has a part without positions");

        Part part;
        part.material = primitive.material;
        // The limit is for the whole model, so a part may use what earlier ones left: with 1000
        // allowed and 600 read, 400. Locate refuses more than that, so vertices_ never passes the
        // limit and the subtraction cannot wrap.
        part.positions = ReadVectors<3>(position->second, limits_.maxVertices - vertices_, "positions");
        vertices_ += part.positions.size();
        const std::size_t count = part.positions.size();
        // Reads an attribute if the part has it and leaves `out` empty if not. The number of
        // components follows from the element type of `out`. Passing `count` as the maximum stops
        // a longer array before it is allocated; the size test below catches a shorter one.
        auto optional = [&](const char* name, auto& out, const char* what) {
            auto it = primitive.attributes.find(name);
            if (it == primitive.attributes.end())
                return;
            using Vec = typename std::decay_t<decltype(out)>::value_type;
            out = ReadVectors<Vec::length()>(it->second, count, what);
            if (out.size() != count)
                Fail("mesh \"", mesh.name, "\" has ", out.size(), " ", what, " for ", count, " positions");
        };
        optional("NORMAL", part.normals, "normals");
        optional("TANGENT", part.tangents, "tangents");
        part.needsTangents = NeedsTangents(primitive.material);
        optional("TEXCOORD_0", part.uv0, "texture coordinates");
        optional("TEXCOORD_1", part.uv1, "texture coordinates");
        if (auto it = primitive.attributes.find("COLOR_0"); it != primitive.attributes.end()) {
            part.colors = ReadColors(it->second, count);
        }

        std::vector<std::uint32_t> order;
        if (primitive.indices >= 0) {
            order = ReadIndices(primitive.indices, count);
        } else {
            // Without indices the vertices are the corners in their own order, 0, 1, 2 and so on.
            // The limit is tested before `order` is allocated; triangles_ is at most maxTriangles
            // here, so the difference does not wrap.
            if (count > std::size_t{3} * (limits_.maxTriangles - triangles_))
                Fail("the model has more than ", limits_.maxTriangles, " triangles");
            order.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                order[i] = static_cast<std::uint32_t>(i);
        }
        // Applies to plain triangles only: a strip or fan may have any length, and below three
        // corners it gives no triangle.
        if (mode == TINYGLTF_MODE_TRIANGLES && order.size() % 3 != 0)
            Fail("mesh \"", mesh.name, "\" has ", order.size(), " triangle corners, not a multiple of three");
        part.indices = Triangulate(mode, std::move(order));
        triangles_ += part.indices.size() / 3;
        // Needed besides the earlier limits, which count three corners a triangle. A strip gets
        // more out of them: 300 corners make 298 triangles, not 100.
        if (triangles_ > limits_.maxTriangles)
            Fail("the model has more than ", limits_.maxTriangles, " triangles");
        for (Vector4& t : part.tangents) {
            // Quantised tangents come back a little short too; the sign is a sign.
            const Vector3 xyz(t);
            const float length = glm::length(xyz);
            // A zero tangent stays zero instead of being divided by its length, and a w of 0
            // counts as positive.
            t = Vector4(length > 0.0f ? xyz / length : Vector3(0.0f), t.w < 0.0f ? -1.0f : 1.0f);
        }
        // Quantised normals come back a little short; zero ones point up. Most files hold unit
        // normals: a count over all of them first (it vectorises), the mending only when needed.
        std::size_t off = 0;
        // Compares squared lengths, which needs no root. A normal stored as (0, 126, 0) in
        // normalized bytes has length 0.992 and a square of 0.984; it is off by 0.016 and counts
        // as one to mend.
        for (const Vector3& n : part.normals)
            off += std::abs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0f) > 1e-4f ? 1u : 0u;
        if (off != 0)
            for (Vector3& n : part.normals) {
                const float squared = glm::dot(n, n);
                // Tested again for each normal, so those already of unit length keep their exact
                // values.
                if (std::abs(squared - 1.0f) > 1e-4f)
                    n = squared > 0.0f ? n / std::sqrt(squared) : Vector3(0, 1, 0);
            }
        return part;
    }

    static std::vector<std::uint32_t> Triangulate(int mode, std::vector<std::uint32_t> order)
    {
        if (mode == TINYGLTF_MODE_TRIANGLES)
            return order;
        std::vector<std::uint32_t> out;
        // Each corner from the third on closes one triangle. A fan 0 1 2 3 gives 0 1 2 and 0 2 3.
        // A strip 0 1 2 3 4 gives 0 1 2, 2 1 3 and 2 3 4: every second one has its first two
        // corners swapped, or it would face the other way.
        for (std::size_t i = 2; i < order.size(); ++i) {
            if (mode == TINYGLTF_MODE_TRIANGLE_FAN)
                out.insert(out.end(), {order[0], order[i - 1], order[i]});
            else if (i % 2 == 0)
                out.insert(out.end(), {order[i - 2], order[i - 1], order[i]});
            else
                out.insert(out.end(), {order[i - 1], order[i - 2], order[i]});
        }
        return out;
    }

    // Where an accessor's elements lie, every byte of them checked to be inside its buffer.
    struct Span {
        const std::uint8_t* data = nullptr; // null: all zeros (an accessor without a view)
        // Bytes from the start of one element to the start of the next, which may exceed the
        // element's size when attributes are interleaved. It stays 0 when there is no view.
        std::size_t stride = 0;
        std::size_t count = 0;
        int componentType = 0;
        int components = 0;
        bool normalized = false;
    };

    // Turns an accessor into a checked stretch of memory. `maxCount` is the most elements the
    // caller can take, and `what` names the data in errors. The result points into the model's
    // buffers, so it is good only until Parse empties them.
    Span Locate(int index, std::size_t maxCount, const char* what) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= model_.accessors.size())
            Fail("the ", what, " refer to accessor ", index, ", which does not exist");
        const tinygltf::Accessor& accessor = model_.accessors[static_cast<std::size_t>(index)];
        if (accessor.sparse.isSparse)
            Fail("accessor ", index, " is sparse, which the viewer does not read");
        Span span;
        span.componentType = accessor.componentType;
        span.components = ComponentsOf(accessor.type);
        span.normalized = accessor.normalized;
        span.count = accessor.count;
        const int size = ComponentSize(accessor.componentType);
        if (size == 0 || span.components == 0)
            Fail("accessor ", index, " (", what, ") has a data type the viewer does not read");
        // Tested before the caller allocates anything. For an accessor without a view this is the
        // only bound on its count, as there are no bytes to measure it against.
        if (accessor.count > maxCount)
            Fail("accessor ", index, " (", what, ") has ", accessor.count, " elements, more than the model allows");
        if (accessor.bufferView < 0)
            return span;
        if (static_cast<std::size_t>(accessor.bufferView) >= model_.bufferViews.size())
            Fail("accessor ", index, " refers to view ", accessor.bufferView, ", which does not exist");
        const tinygltf::BufferView& view = model_.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model_.buffers.size())
            Fail("view ", accessor.bufferView, " refers to buffer ", view.buffer, ", which does not exist");
        const std::vector<unsigned char>& buffer = model_.buffers[static_cast<std::size_t>(view.buffer)].data;
        // The offset is tested first, so the subtraction on the right cannot wrap.
        if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
            Fail("view ", accessor.bufferView, " lies past the end of its buffer");
        const std::size_t element = static_cast<std::size_t>(size) * static_cast<std::size_t>(span.components);
        // A stride of 0 means tightly packed: three floats then follow each other every 12 bytes.
        span.stride = view.byteStride ? view.byteStride : element;
        if (span.stride < element)
            Fail("view ", accessor.bufferView, " has a stride smaller than its elements");
        if (span.count > 0) {
            // count is capped above, so none of these products can overflow.
            const std::size_t last = accessor.byteOffset + span.stride * (span.count - 1) + element;
            // The last element needs its own bytes and not a whole stride: three elements of 12
            // bytes at stride 16 end at 2 * 16 + 12 = 44. The offset is also tested alone, because
            // a huge one could wrap the sum round to a small number.
            if (accessor.byteOffset > view.byteLength || last > view.byteLength)
                Fail("accessor ", index, " (", what, ") reaches past the end of its view");
        }
        span.data = buffer.data() + view.byteOffset + accessor.byteOffset;
        return span;
    }

    // Reads an accessor as vectors of N floats, whatever number type it is stored in. An accessor
    // without a view gives zeros, and a value that is not finite is refused, so later arithmetic
    // starts from finite numbers.
    template <int N>
    std::vector<glm::vec<N, float>> ReadVectors(int index, std::size_t maxCount, const char* what) const
    {
        Span span = Locate(index, maxCount, what);
        if (span.components != N)
            Fail("the ", what, " of accessor ", index, " have ", span.components, " components, not ", N);
        // Locate lets this type through for the sake of indices, but ReadComponent has no case for
        // it and would give zeros.
        if (span.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            Fail("the ", what, " of accessor ", index, " are 32-bit integers, which the viewer does not read");
        using Vec = glm::vec<N, float>;
        std::vector<Vec> out;
        if (span.data && span.count > 0 && span.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT &&
            span.stride == sizeof(Vec)) {
            // Tightly packed floats, the common case: one copy (a byte copy, into an array that
            // is not cleared first), then the check.
            static_assert(std::is_trivially_copyable_v<Vec> && sizeof(Vec) == N * sizeof(float));
            const auto* first = reinterpret_cast<const Vec*>(span.data);
            out.assign(first, first + span.count);
            // out[0] exists, since this branch is entered only with at least one element.
            if (!AllFinite(&out[0][0], span.count * N))
                Fail("the ", what, " of accessor ", index, " hold a value that is not a finite number");
            return out;
        }
        // The zeros are already the answer for an accessor without a view; otherwise the loop
        // below overwrites them.
        out.assign(span.count, Vec(0.0f));
        if (!span.data || span.count == 0)
            return out;
        const int size = ComponentSize(span.componentType);
        for (std::size_t i = 0; i < span.count; ++i) {
            const std::uint8_t* element = span.data + i * span.stride;
            for (int c = 0; c < N; ++c) {
                // Elements are a stride apart, while the components inside one are packed. With
                // three shorts at stride 8, the z of element 1 is at 8 + 2 * 2 = 12.
                float v = ReadComponent(element + c * size, span.componentType, span.normalized);
                if (!std::isfinite(v))
                    Fail("the ", what, " of accessor ", index, " hold a value that is not a finite number");
                out[i][c] = v;
            }
        }
        return out;
    }

    // Colours may have three or four components; three get an alpha of 1. An index out of range
    // leaves `accessor` null and goes on to ReadVectors, whose Locate reports it, as ReadVectors
    // reports any other number of components.
    std::vector<Vector4> ReadColors(int index, std::size_t count) const
    {
        const tinygltf::Accessor* accessor = index >= 0 && static_cast<std::size_t>(index) < model_.accessors.size()
            ? &model_.accessors[static_cast<std::size_t>(index)]
            : nullptr;
        std::vector<Vector4> out;
        if (accessor && accessor->type == TINYGLTF_TYPE_VEC3) {
            for (const Vector3& c : ReadVectors<3>(index, count, "colours"))
                out.emplace_back(c, 1.0f);
        } else {
            out = ReadVectors<4>(index, count, "colours");
        }
        // Locate only sets an upper limit, so too few colours have to be caught here.
        if (out.size() != count)
            Fail("accessor ", index, " has ", out.size(), " colours for ", count, " positions");
        return out;
    }

    std::vector<std::uint32_t> ReadIndices(int index, std::size_t vertexCount) const
    {
        // Room for three corners for each triangle the model may still have. Strips and fans can
        // make more of the same corners, which ReadPart checks after Triangulate.
        Span span = Locate(index, std::size_t{3} * (limits_.maxTriangles - triangles_), "indices");
        if (span.components != 1)
            Fail("the indices of accessor ", index, " are not single numbers");
        if (span.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
            span.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            span.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            Fail("the indices of accessor ", index, " are not 8, 16 or 32-bit unsigned numbers");
        std::vector<std::uint32_t> out;
        // The same condition, turned round, guards the loop below: indices copied here are not
        // read a second time, and narrower or spaced ones are read one by one.
        if (span.data && span.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT && span.stride == 4) {
            // A byte copy into an array that is not cleared first.
            const auto* first = reinterpret_cast<const std::uint32_t*>(span.data);
            out.assign(first, first + span.count);
        } else {
            out.assign(span.count, 0);
        }
        if (!span.data || span.count == 0)
            return out;
        if (span.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT || span.stride != 4)
            for (std::size_t i = 0; i < span.count; ++i)
                out[i] = ReadIndex(span.data + i * span.stride, span.componentType);
        // One test folded over all of them (it vectorises, where a running maximum of unsigned
        // numbers does not); the largest is looked for only to say what is wrong.
        const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(vertexCount, 0xFFFFFFFFu));
        std::uint32_t past = 0;
        for (std::uint32_t i : out)
            past += i >= limit ? 1u : 0u;
        if (past != 0)
            Fail("index ", *std::max_element(out.begin(), out.end()), " of accessor ", index, " points past the ",
                 vertexCount, " vertices");
        return out;
    }

    // Whether the material of `index` needs tangents: a normal map, a lacquer's normal map or
    // brushing.
    bool NeedsTangents(int index) const
    {
        // -1 means the default material, which has no textures. An index past the end is not
        // reported here, as MaterialFor does so in Build.
        if (index < 0 || static_cast<std::size_t>(index) >= model_.materials.size())
            return false;
        const tinygltf::Material& material = model_.materials[static_cast<std::size_t>(index)];
        if (material.normalTexture.index >= 0 || material.extensions.count("KHR_materials_anisotropy"))
            return true;
        auto coat = material.extensions.find("KHR_materials_clearcoat");
        // The object test comes before Get, which asserts on any other kind of value.
        return coat != material.extensions.end() && coat->second.IsObject() &&
            coat->second.Get("clearcoatNormalTexture").IsObject();
    }

    // Makes one mesh of the parts, one sub-mesh each, moving their arrays where it can. A first
    // pass makes missing normals and tangents and notes which optional arrays some part has. A
    // second appends the parts, filling gaps so that each array present is as long as the
    // positions.
    static LoadedMesh Join(const std::string& name, std::vector<Part> parts)
    {
        LoadedMesh loaded;
        loaded.mesh = std::make_shared<Mesh>();
        Mesh& mesh = *loaded.mesh;
        mesh.name = name;
        bool anyUv0 = false, anyUv1 = false, anyColor = false, anyTangent = false;
        for (Part& part : parts) {
            const bool normalsGiven = !part.normals.empty();
            // Tangents are made only where the material needs them, the file gave none and there
            // are texture coordinates to make them from.
            if (!normalsGiven || (part.needsTangents && part.tangents.empty() && !part.uv0.empty())) {
                // Computed on the part alone, so faces of other parts do not bend its shading.
                Mesh scratch;
                scratch.positions = std::move(part.positions);
                scratch.indices = std::move(part.indices);
                // Given or computed, the normals are in place before RecalculateTangents runs.
                if (normalsGiven)
                    scratch.normals = std::move(part.normals);
                else
                    scratch.RecalculateNormals();
                if (part.needsTangents && part.tangents.empty() && !part.uv0.empty()) {
                    scratch.uv0 = std::move(part.uv0);
                    scratch.RecalculateTangents();
                    part.tangents = std::move(scratch.tangents);
                    // Taken back because the coordinates were only lent to the scratch mesh; the
                    // positions, indices and normals return the same way below.
                    part.uv0 = std::move(scratch.uv0);
                }
                part.positions = std::move(scratch.positions);
                part.indices = std::move(scratch.indices);
                part.normals = std::move(scratch.normals);
            }
            // Noted after the scratch step, so tangents made there count as well.
            anyUv0 |= !part.uv0.empty();
            anyUv1 |= !part.uv1.empty();
            anyColor |= !part.colors.empty();
            anyTangent |= !part.tangents.empty();
        }
        if (parts.size() == 1) {
            // One part, the common case: its arrays become the mesh's as they are.
            Part& part = parts.front();
            // Its corner numbers already count from the mesh's first vertex, so nothing has to be
            // shifted.
            mesh.subMeshes.push_back({0, static_cast<std::uint32_t>(part.indices.size())});
            mesh.positions = std::move(part.positions);
            mesh.normals = std::move(part.normals);
            mesh.tangents = std::move(part.tangents);
            mesh.uv0 = std::move(part.uv0);
            mesh.uv1 = std::move(part.uv1);
            mesh.colors = std::move(part.colors);
            mesh.indices = std::move(part.indices);
            loaded.materials.push_back(part.material);
            mesh.RecalculateBounds();
            return loaded;
        }
        for (Part& part : parts) {
            // Taken before this part's positions are appended. After a first part of 100 vertices
            // the base is 100, and corner 5 of the second part becomes 105.
            const auto base = static_cast<std::uint32_t>(mesh.positions.size());
            const std::size_t count = part.positions.size();
            mesh.subMeshes.push_back(
                {static_cast<std::uint32_t>(mesh.indices.size()), static_cast<std::uint32_t>(part.indices.size())});
            for (std::uint32_t i : part.indices)
                mesh.indices.push_back(base + i);
            mesh.positions.insert(mesh.positions.end(), part.positions.begin(), part.positions.end());
            // Needs no filling, unlike the arrays below: the first pass has made sure that each
            // part has normals.
            mesh.normals.insert(mesh.normals.end(), part.normals.begin(), part.normals.end());
            // If a first part of 100 vertices has coordinates and a second of 50 has none, uv0
            // ends with 50 zeros and still matches the 150 positions.
            if (anyUv0)
                part.uv0.empty() ? mesh.uv0.resize(mesh.uv0.size() + count, Vector2(0.0f))
                                 : void(mesh.uv0.insert(mesh.uv0.end(), part.uv0.begin(), part.uv0.end()));
            if (anyUv1)
                part.uv1.empty() ? mesh.uv1.resize(mesh.uv1.size() + count, Vector2(0.0f))
                                 : void(mesh.uv1.insert(mesh.uv1.end(), part.uv1.begin(), part.uv1.end()));
            // The filling is opaque white, since glTF multiplies vertex colours into the base
            // colour: a part without colours keeps its material's own.
            if (anyColor)
                part.colors.empty()
                    ? mesh.colors.resize(mesh.colors.size() + count, Vector4(1.0f))
                    : void(mesh.colors.insert(mesh.colors.end(), part.colors.begin(), part.colors.end()));
            // A part without tangents gets zero ones, which the renderer reads as "none here".
            if (anyTangent)
                part.tangents.empty()
                    ? mesh.tangents.resize(mesh.tangents.size() + count, Vector4(0.0f))
                    : void(mesh.tangents.insert(mesh.tangents.end(), part.tangents.begin(), part.tangents.end()));
            loaded.materials.push_back(part.material);
        }
        mesh.RecalculateBounds();
        return loaded;
    }

    // Converts a glTF material once and keeps it; AttachMesh copies it for each renderer. Index -1
    // gives the plain standard material, which is kept under -1 in the same map.
    const Material& MaterialFor(int index)
    {
        if (auto it = materials_.find(index); it != materials_.end())
            return it->second;
        Material material(Shader::Find(Shader::kStandard));
        if (index >= 0) {
            if (static_cast<std::size_t>(index) >= model_.materials.size())
                Fail("a mesh refers to material ", index, ", which does not exist");
            const tinygltf::Material& source = model_.materials[static_cast<std::size_t>(index)];
            material.name = source.name;
            const auto& pbr = source.pbrMetallicRoughness;
            // A list of another length leaves the factor the Material was made with.
            if (pbr.baseColorFactor.size() == 4)
                material.baseColorFactor = {pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2],
                                            pbr.baseColorFactor[3]};
            material.metallicFactor = static_cast<float>(pbr.metallicFactor);
            material.roughnessFactor = static_cast<float>(pbr.roughnessFactor);
            if (source.emissiveFactor.size() == 3)
                material.emissiveFactor = {source.emissiveFactor[0], source.emissiveFactor[1],
                                           source.emissiveFactor[2]};
            material.baseColorTexture =
                Slot(pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, pbr.baseColorTexture.extensions);
            material.metallicRoughnessTexture =
                Slot(pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord,
                     pbr.metallicRoughnessTexture.extensions);
            material.normalTexture =
                Slot(source.normalTexture.index, source.normalTexture.texCoord, source.normalTexture.extensions);
            material.normalScale = static_cast<float>(source.normalTexture.scale);
            material.occlusionTexture = Slot(source.occlusionTexture.index, source.occlusionTexture.texCoord,
                                             source.occlusionTexture.extensions);
            material.occlusionStrength = static_cast<float>(source.occlusionTexture.strength);
            material.emissiveTexture =
                Slot(source.emissiveTexture.index, source.emissiveTexture.texCoord, source.emissiveTexture.extensions);
            // Any other mode leaves the one the Material starts with.
            if (source.alphaMode == "BLEND")
                material.alphaMode = AlphaMode::Blend;
            else if (source.alphaMode == "MASK")
                material.alphaMode = AlphaMode::Mask;
            material.alphaCutoff = static_cast<float>(source.alphaCutoff);
            material.doubleSided = source.doubleSided;
            if (source.extensions.count("KHR_materials_unlit"))
                material.SetShader(Shader::Find(Shader::kUnlit));
            ReadExtensions(source.extensions, material);
        }
        // The queue follows from alphaMode, so it is chosen once that is settled. It stands
        // outside the block above so that the default material gets one too.
        material.SetRenderQueue(material.alphaMode == AlphaMode::Blend      ? kTransparentQueue
                                    : material.alphaMode == AlphaMode::Mask ? kAlphaTestQueue
                                                                            : kGeometryQueue);
        return materials_[index] = std::move(material);
    }

    // The KHR_materials_* values of a material, each range-checked as its extension states it.
    void ReadExtensions(const tinygltf::ExtensionMap& extensions, Material& material) const
    {
        // Value::Get asserts on anything but an object, and a hostile file may put anything here.
        auto number = [](const tinygltf::Value& object, const char* key, double fallback) {
            if (!object.IsObject())
                return static_cast<float>(fallback);
            const tinygltf::Value& v = object.Get(key);
            // A key that is absent gives a null value, which is no number, so it ends in the
            // fallback like a value of the wrong kind.
            const double d = v.IsNumber() ? v.GetNumberAsDouble() : fallback;
            return static_cast<float>(std::isfinite(d) ? d : fallback);
        };
        // Writes `out` only when the value is a list of exactly three numbers, each then held to
        // 0..1; otherwise the material keeps what it had.
        auto colour = [](const tinygltf::Value& object, const char* key, Vector3& out) {
            if (!object.IsObject())
                return;
            const tinygltf::Value& v = object.Get(key);
            if (v.IsArray() && v.ArrayLen() == 3 && v.Get(0).IsNumber() && v.Get(1).IsNumber() && v.Get(2).IsNumber())
                out = glm::clamp(
                    Vector3(v.Get(0).GetNumberAsDouble(), v.Get(1).GetNumberAsDouble(), v.Get(2).GetNumberAsDouble()),
                    Vector3(0.0f), Vector3(1.0f));
        };
        // Null unless the extension is there and is an object, so the blocks below may call Get on
        // what they receive.
        auto find = [&](const char* name) -> const tinygltf::Value* {
            auto it = extensions.find(name);
            return it != extensions.end() && it->second.IsObject() ? &it->second : nullptr;
        };
        // Held to 0 from below only: a strength above 1 is what the extension is for.
        if (const tinygltf::Value* e = find("KHR_materials_emissive_strength"))
            material.emissiveStrength = std::max(number(*e, "emissiveStrength", 1.0), 0.0f);
        if (const tinygltf::Value* e = find("KHR_materials_clearcoat")) {
            material.clearcoatFactor = std::clamp(number(*e, "clearcoatFactor", 0.0), 0.0f, 1.0f);
            material.clearcoatRoughnessFactor = std::clamp(number(*e, "clearcoatRoughnessFactor", 0.0), 0.0f, 1.0f);
            material.clearcoatTexture = SlotFrom(e->Get("clearcoatTexture"));
            material.clearcoatRoughnessTexture = SlotFrom(e->Get("clearcoatRoughnessTexture"));
            material.clearcoatNormalTexture = SlotFrom(e->Get("clearcoatNormalTexture"));
            // `number` tests for an object itself, so a missing normal texture simply gives the
            // scale 1.
            material.clearcoatNormalScale = number(e->Get("clearcoatNormalTexture"), "scale", 1.0);
        }
        if (const tinygltf::Value* e = find("KHR_materials_transmission")) {
            material.transmissionFactor = std::clamp(number(*e, "transmissionFactor", 0.0), 0.0f, 1.0f);
            material.transmissionTexture = SlotFrom(e->Get("transmissionTexture"));
        }
        if (const tinygltf::Value* e = find("KHR_materials_ior")) {
            // 0 is allowed and means a perfect mirror's limit; below 1 is not a material.
            const float ior = number(*e, "ior", 1.5);
            // An index of 1000 reflects (999 / 1001)^2, about 0.996, of the light that meets it
            // head on. A value of 0.5 becomes 1, which bends nothing.
            material.ior = ior == 0.0f ? 1000.0f : std::max(ior, 1.0f);
        }
        if (const tinygltf::Value* e = find("KHR_materials_volume")) {
            material.thicknessFactor = std::max(number(*e, "thicknessFactor", 0.0), 0.0f);
            material.thicknessTexture = SlotFrom(e->Get("thicknessTexture"));
            const float distance = number(*e, "attenuationDistance", 0.0);
            // A missing, zero or negative distance all end up as 0.
            material.attenuationDistance = distance > 0.0f ? distance : 0.0f;
            colour(*e, "attenuationColor", material.attenuationColor);
        }
        if (const tinygltf::Value* e = find("KHR_materials_specular")) {
            material.specularFactor = std::clamp(number(*e, "specularFactor", 1.0), 0.0f, 1.0f);
            material.specularTexture = SlotFrom(e->Get("specularTexture"));
            // Not read through `colour`, which would cut it at 1: this factor may be greater, and
            // only negative parts are raised to 0.
            const tinygltf::Value& c = e->Get("specularColorFactor");
            if (c.IsArray() && c.ArrayLen() == 3 && c.Get(0).IsNumber() && c.Get(1).IsNumber() && c.Get(2).IsNumber())
                material.specularColorFactor = glm::max(
                    Vector3(c.Get(0).GetNumberAsDouble(), c.Get(1).GetNumberAsDouble(), c.Get(2).GetNumberAsDouble()),
                    Vector3(0.0f));
            // An infinity or a NaN in one part carries into the sum, so one test covers the three.
            // White is the extension's own default.
            if (!std::isfinite(material.specularColorFactor.x + material.specularColorFactor.y +
                               material.specularColorFactor.z))
                material.specularColorFactor = Vector3(1.0f);
            material.specularColorTexture = SlotFrom(e->Get("specularColorTexture"));
        }
        if (const tinygltf::Value* e = find("KHR_materials_anisotropy")) {
            material.anisotropyStrength = std::clamp(number(*e, "anisotropyStrength", 0.0), 0.0f, 1.0f);
            // An angle, so it is not held to a range as the strength is.
            material.anisotropyRotation = number(*e, "anisotropyRotation", 0.0);
            material.anisotropyTexture = SlotFrom(e->Get("anisotropyTexture"));
        }
    }

    // A texture reference inside an extension (an object with index, texCoord and its own
    // extensions), or an empty slot for anything else.
    TextureSlot SlotFrom(const tinygltf::Value& info) const
    {
        // The order matters: Get may be called only once the value is known to be an object. No
        // usable index means no texture.
        if (!info.IsObject() || !info.Get("index").IsNumber())
            return {};
        const tinygltf::Value& texCoord = info.Get("texCoord");
        const tinygltf::Value& nested = info.Get("extensions");
        // Builds the kind of map the parser gives for an ordinary texture, holding the one
        // extension Slot looks for, so both sorts of reference take the same path.
        tinygltf::ExtensionMap map;
        if (nested.IsObject())
            if (const tinygltf::Value& t = nested.Get("KHR_texture_transform"); t.IsObject())
                map.emplace("KHR_texture_transform", t);
        return Slot(info.Get("index").GetNumberAsInt(), texCoord.IsNumber() ? texCoord.GetNumberAsInt() : 0, map);
    }

    // Turns a texture reference into a slot. A negative index gives an empty slot, while an index
    // or picture that does not exist fails the whole file.
    TextureSlot Slot(int textureIndex, int texCoord, const tinygltf::ExtensionMap& extensions) const
    {
        TextureSlot slot;
        if (textureIndex < 0)
            return slot;
        if (static_cast<std::size_t>(textureIndex) >= model_.textures.size())
            Fail("a material refers to texture ", textureIndex, ", which does not exist");
        int source = model_.textures[static_cast<std::size_t>(textureIndex)].source;
        // A texture may name no picture. The slot then has no texture but still gets its
        // coordinate set and transform.
        if (source >= 0) {
            auto it = images_.textures.find(source);
            if (it == images_.textures.end())
                Fail("texture ", textureIndex, " refers to picture ", source, ", which the file does not hold");
            slot.texture = it->second;
        }
        // Meshes carry two sets of coordinates, so a reference to set 3 uses set 1.
        slot.texCoord = std::clamp(texCoord, 0, 1);
        if (auto it = extensions.find("KHR_texture_transform"); it != extensions.end() && it->second.IsObject()) {
            const tinygltf::Value& transform = it->second;
            // Leaves the slot's own value in place unless the key holds exactly two numbers.
            auto pair = [&](const char* key, Vector2& out) {
                const tinygltf::Value& v = transform.Get(key);
                if (v.IsArray() && v.ArrayLen() == 2 && v.Get(0).IsNumber() && v.Get(1).IsNumber())
                    out = {v.Get(0).GetNumberAsDouble(), v.Get(1).GetNumberAsDouble()};
            };
            pair("offset", slot.offset);
            pair("scale", slot.scale);
            if (const tinygltf::Value& r = transform.Get("rotation"); r.IsNumber())
                slot.rotation = static_cast<float>(r.GetNumberAsDouble());
            // Comes after the plain texCoord because the transform's own set, when given, replaces
            // it.
            if (const tinygltf::Value& t = transform.Get("texCoord"); t.IsNumber())
                slot.texCoord = std::clamp(t.GetNumberAsInt(), 0, 1);
        }
        return slot;
    }

    Engine* engine_ = nullptr; // the one Build() makes objects in
    const tinygltf::Model& model_;
    ModelLimits limits_;
    ImageContext& images_;
    // Found by Read and walked again by Build, so both see the same tree.
    std::vector<int> roots_;
    std::string rootName_ = "Model";
    std::vector<SceneObject*> objects_; // by node index; null for nodes outside the scene
    std::map<int, LoadedMesh> meshes_;
    std::map<int, Material> materials_;
    // Skinned renderers with the index of their skin, gathered by AttachMesh for BindSkins.
    std::vector<std::pair<SkinnedMeshRenderer*, int>> pendingSkins_;
    // Running totals over the meshes read so far, held against the limits. A mesh used by several
    // nodes counts once.
    std::size_t vertices_ = 0;
    std::size_t triangles_ = 0;
};

} // namespace

namespace {

// A file read off the main thread: tinygltf's description (its buffers let go once the meshes
// are read), the decoded pictures, and the converter holding the meshes, ready to build.
struct ParsedModel {
    tinygltf::Model model;
    ImageContext images;
    // Declared last so that it is destroyed first, as it refers to the two members above. For the
    // same reason a ParsedModel must stay where it was made, which is why it is passed about by
    // pointer.
    std::unique_ptr<Converter> converter;
};

Result<std::unique_ptr<ParsedModel>> Parse(std::span<const std::uint8_t> bytes, const ModelLimits& limits)
{
    using Out = Result<std::unique_ptr<ParsedModel>>;
    if (bytes.size() > limits.maxBytes)
        return Out::Failure(Log::Concat("the model bundle is ", bytes.size() >> 20, " MiB, more than the ",
                                        limits.maxBytes >> 20, " MiB allowed"));
    // Nothing derived from std::exception may leave here: on the worker thread an exception that
    // escapes ends the program. Running out of memory is reported this way too.
    try {
        CheckContainer(bytes);
        auto parsed = std::make_unique<ParsedModel>();
        ImageContext& images = parsed->images;
        images.limits.maxWidth = images.limits.maxHeight = limits.maxTextureSide;
        // The sides are widened before they are multiplied: 4096 gives 16777216 pixels.
        images.limits.maxPixels =
            static_cast<std::size_t>(limits.maxTextureSide) * static_cast<std::size_t>(limits.maxTextureSide);

        FileRefusals refusals;
        tinygltf::TinyGLTF parser;
        // Both sets of callbacks must be in place before the read, which uses them as it goes.
        // They point at `refusals` and `images`, which outlive the call.
        parser.SetFsCallbacks({&RefuseFileExists, &KeepPath, &RefuseRead, &RefuseWrite, &refusals});
        parser.SetImageLoader(&DecodeImage, &images);
        tinygltf::Model& model = parsed->model;
        images.model = &model;
        std::string error, warning;
        const bool read = parser.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(),
                                                      static_cast<unsigned>(bytes.size()), "");
        // Tested before `read`, so that the message names the outside file even when the parser
        // reports a general failure or carries on without it.
        if (!refusals.first.empty())
            Fail("the file refers to an outside file or address (\"", refusals.first,
                 "\"); only what is inside the bundle is read");
        if (!read)
            Fail("the file cannot be read: ", error.empty() ? std::string("not valid glTF") : error.substr(0, 300));
        // Used only by DecodeImage during the read.
        images.model = nullptr;
        parsed->converter = std::make_unique<Converter>(model, limits, images);
        // Must run before the buffers are emptied below, since Locate points straight into them.
        parsed->converter->Read();
        // Every byte the model needs is in its meshes and pictures now.
        for (tinygltf::Buffer& buffer : model.buffers)
            std::vector<unsigned char>().swap(buffer.data);
        return parsed;
    } catch (const DataError& failure) {
        return Out::Failure(failure.reason);
    } catch (const std::exception& failure) {
        return Out::Failure(Log::Concat("the file cannot be read: ", failure.what()));
    }
}

Result<std::unique_ptr<ModelBundle>> Build(Engine& engine, ParsedModel& parsed)
{
    // The assets wait under an inactive holder: nothing in them wakes or draws.
    SceneObject* holder = engine.CreateObject("ModelBundle", nullptr);
    holder->SetActive(false);
    try {
        parsed.converter->Build(engine, *holder);
    } catch (const DataError& failure) {
        // What was made before the failure hangs under the holder, so this is the one object to
        // destroy.
        holder->Destroy();
        return Error{failure.reason};
    } catch (const std::exception& failure) {
        holder->Destroy();
        return Error{Log::Concat("the file cannot be read: ", failure.what())};
    }
    return std::make_unique<ModelBundle>(holder);
}

// One file on its way through the worker. `parsed` is written by the worker before `done` is
// set; the main thread reads it only after seeing `done`.
struct Job {
    // Shared, so the bytes last until the worker has read them even if the caller lets go of its
    // own pointer.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    ModelLimits limits;
    std::atomic<bool> abandoned{false}; // the opening went: skip it if it has not started
    std::atomic<bool> done{false};
    // Empty until the worker has written it, after Finish has taken the result, and for a job that
    // was skipped.
    std::optional<Result<std::unique_ptr<ParsedModel>>> parsed;
};

// The caller's end of a job. It shares the Job with the worker, so it can be dropped at any
// moment: the destructor only raises the flag, and a parse already under way runs to its end with
// its data intact.
class WorkerOpening final : public ModelBundleOpening {
public:
    explicit WorkerOpening(std::shared_ptr<Job> job) : job_(std::move(job)) {}
    ~WorkerOpening() override { job_->abandoned = true; }
    // Pairs with the release in Worker::Run: whoever sees true here also sees the finished
    // `parsed`.
    bool isDone() const override { return job_->done.load(std::memory_order_acquire); }
    Result<std::unique_ptr<ModelBundle>> Finish(Engine& engine) override
    {
        // The second test also stops a second call, as the first one takes the result away.
        if (!isDone() || !job_->parsed)
            return Error{"the model bundle is still being read"};
        // Moved into a local so that the description and the converter are freed when this
        // returns; the built objects keep the meshes by their own pointers.
        Result<std::unique_ptr<ParsedModel>> parsed = std::move(*job_->parsed);
        job_->parsed.reset();
        if (!parsed)
            return Error{parsed.error()};
        return Build(engine, *parsed.value());
    }

private:
    std::shared_ptr<Job> job_;
};

} // namespace

// One thread, started by the first opening, reading files in the order they were opened.
struct GltfModelLoader::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue; // guarded by mutex
    bool stopping = false; // guarded by mutex
    // Must stay the last member. Members are made in the order they are declared, and the thread
    // begins Run at once, using the four above.
    std::thread thread{[this] { Run(); }};

    // Asks the thread to stop and waits for it. A file being parsed is finished first; jobs still
    // queued are dropped and never become done.
    ~Worker()
    {
        {
            // Set under the lock, or the worker could test the flag, miss the change and the
            // notice, and then sleep for good.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    void Add(std::shared_ptr<Job> job)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void Run()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                // The condition is tested before sleeping and after each waking, so a job added
                // earlier is not missed and a waking without cause does no harm. `stopping` is
                // looked at before the queue, so stopping wins over waiting jobs.
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            // Runs with the mutex released, so Add does not wait while a file is parsed. A skipped
            // job keeps `parsed` empty but is still marked done.
            if (!job->abandoned)
                job->parsed.emplace(Parse(*job->bytes, job->limits));
            // Comes last: after this the main thread may take `parsed`, and the worker must not
            // touch it again.
            job->done.store(true, std::memory_order_release);
        }
    }
};

GltfModelLoader::GltfModelLoader(ModelLimits limits) : limits_(limits) {}

// Defined here, where Worker is a complete type, because destroying worker_ needs its destructor.
// That destructor waits for the thread.
GltfModelLoader::~GltfModelLoader() = default;

// Does both stages on the calling thread and returns when the model is built, without the worker.
Result<std::unique_ptr<ModelBundle>> GltfModelLoader::Load(Engine& engine, std::span<const std::uint8_t> bytes)
{
    Result<std::unique_ptr<ParsedModel>> parsed = Parse(bytes, limits_);
    if (!parsed)
        return Error{parsed.error()};
    return Build(engine, *parsed.value());
}

std::unique_ptr<ModelBundleOpening> GltfModelLoader::Open(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
{
    // The worker reads through this pointer without testing it, so a null one is left to the base
    // class and never queued.
    if (!bytes)
        return ModelBundleLoader::Open(std::move(bytes));
    auto job = std::make_shared<Job>();
    job->bytes = std::move(bytes);
    job->limits = limits_;
    if (!worker_)
        worker_ = std::make_unique<Worker>();
    // The queue gets its own share of the job before the opening takes over this one in the next
    // line.
    worker_->Add(job);
    return std::make_unique<WorkerOpening>(std::move(job));
}

void GltfModelLoader::Install(Engine& engine) { engine.services().Set<ModelBundleLoader>(this); }

} // namespace velmoro
