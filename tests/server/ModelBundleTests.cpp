// The model bundles as a glTF loader sees them: valid binary glTF within the size and detail a
// phone can take, the named parts the app looks for, wrist-watch scale, parts that meet where a
// watch's parts meet, faces that point outwards, and colours that are the catalogue photo's.
#include <gtest/gtest.h>

#include <png.h>
#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "tests/support/CatalogueRequests.h"

namespace velmoro::test {
namespace {

using P3 = std::array<double, 3>;

struct Box {
    P3 lo{1e9, 1e9, 1e9};
    P3 hi{-1e9, -1e9, -1e9};
    void Add(const P3& p)
    {
        for (std::size_t i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], p[i]);
            hi[i] = std::max(hi[i], p[i]);
        }
    }
    double Size(std::size_t axis) const { return hi[axis] - lo[axis]; }
};

// The return value reflects errors alone, but warnings are appended to `problems`, so a caller
// that expects it to be empty rejects warnings as well.
bool LoadGlb(const std::string& bytes, tinygltf::Model& model, std::string& problems)
{
    tinygltf::TinyGLTF loader;
    std::string warnings;
    const bool ok =
        loader.LoadBinaryFromMemory(&model, &problems, &warnings, reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<unsigned int>(bytes.size()));
    problems += warnings;
    return ok;
}

// Follows accessor to view to buffer and adds both byte offsets before the cast: a view at 1200
// with an accessor at 48 starts at byte 1248. T has to match the component type and the elements
// must be tightly packed, as no stride is applied. The pointer leads into the model's own buffer,
// so the model must outlive it.
template <class T>
const T* AccessorData(const tinygltf::Model& model, int accessor_index)
{
    const auto& accessor = model.accessors[static_cast<std::size_t>(accessor_index)];
    const auto& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    const auto& buffer = model.buffers[static_cast<std::size_t>(view.buffer)];
    return reinterpret_cast<const T*>(buffer.data.data() + view.byteOffset + accessor.byteOffset);
}

// Element `i` of a VEC3 or VEC2 accessor as the file means it: floats as they are, normalised
// integers scaled to [-1, 1] or [0, 1].
P3 Element(const tinygltf::Model& model, int accessor_index, std::size_t i)
{
    const auto& accessor = model.accessors[static_cast<std::size_t>(accessor_index)];
    const auto& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    const int components = accessor.type == TINYGLTF_TYPE_VEC2 ? 2 : 3;
    const std::size_t size =
        static_cast<std::size_t>(tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType)));
    const std::size_t stride = view.byteStride ? view.byteStride : size * static_cast<std::size_t>(components);
    const auto* base = AccessorData<unsigned char>(model, accessor_index) + i * stride;
    P3 out{0, 0, 0};
    for (int c = 0; c < components; ++c) {
        const unsigned char* at = base + static_cast<std::size_t>(c) * size;
        switch (accessor.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float v;
            std::memcpy(&v, at, 4);
            out[static_cast<std::size_t>(c)] = v;
            break;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            std::int16_t v;
            std::memcpy(&v, at, 2);
            out[static_cast<std::size_t>(c)] = accessor.normalized ? std::max(v / 32767.0, -1.0) : v;
            break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, at, 2);
            out[static_cast<std::size_t>(c)] = accessor.normalized ? v / 65535.0 : v;
            break;
        }
        default: ADD_FAILURE() << "component type " << accessor.componentType; break;
        }
    }
    return out;
}

// Where a node puts its mesh in the model: the bundles place parts by translation and uniform
// scale only.
struct Placement {
    P3 at{0, 0, 0};
    double scale = 1;
    P3 Apply(const P3& p) const { return {at[0] + scale * p[0], at[1] + scale * p[1], at[2] + scale * p[2]}; }
};

// A part of the watch: its node's name, its mesh's name, where it lies and what it is made of.
struct PartView {
    std::string name;
    std::string mesh;
    std::string parent;
    Box box;
    std::vector<P3> positions; // in metres, in the model
    std::vector<P3> normals;
    std::vector<std::uint32_t> indices;
    const tinygltf::Material* material = nullptr;
    bool textured = false;
};

std::map<std::string, PartView> Parts(const tinygltf::Model& model)
{
    std::map<std::string, PartView> out;
    std::function<void(int, const Placement&, const std::string&)> walk = [&](int index, const Placement& outer,
                                                                              const std::string& parent) {
        const auto& node = model.nodes[static_cast<std::size_t>(index)];
        EXPECT_TRUE(node.rotation.empty() && node.matrix.empty()) << node.name;
        Placement here = outer;
        if (node.translation.size() == 3)
            here.at = outer.Apply({node.translation[0], node.translation[1], node.translation[2]});
        if (node.scale.size() == 3) {
            EXPECT_EQ(node.scale[0], node.scale[1]) << node.name;
            EXPECT_EQ(node.scale[0], node.scale[2]) << node.name;
            here.scale = outer.scale * node.scale[0];
        }
        if (node.mesh >= 0) {
            PartView part;
            part.name = node.name;
            part.parent = parent;
            const auto& mesh = model.meshes[static_cast<std::size_t>(node.mesh)];
            part.mesh = mesh.name;
            EXPECT_EQ(mesh.primitives.size(), 1u) << node.name;
            const auto& primitive = mesh.primitives.at(0);
            EXPECT_TRUE(primitive.attributes.contains("NORMAL")) << node.name;
            EXPECT_GE(primitive.indices, 0) << node.name;
            EXPECT_GE(primitive.material, 0) << node.name;
            part.material = &model.materials.at(static_cast<std::size_t>(primitive.material));
            const int position = primitive.attributes.at("POSITION");
            const int normal = primitive.attributes.at("NORMAL");
            const auto& accessor = model.accessors[static_cast<std::size_t>(position)];
            for (std::size_t v = 0; v < accessor.count; ++v) {
                part.positions.push_back(here.Apply(Element(model, position, v)));
                part.normals.push_back(Element(model, normal, v));
                part.box.Add(part.positions.back());
            }
            part.textured = primitive.attributes.contains("TEXCOORD_0");
            const auto& indices = model.accessors[static_cast<std::size_t>(primitive.indices)];
            for (std::size_t i = 0; i < indices.count; ++i) {
                part.indices.push_back(indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
                                           ? AccessorData<std::uint16_t>(model, primitive.indices)[i]
                                           : AccessorData<std::uint32_t>(model, primitive.indices)[i]);
            }
            out[node.name] = std::move(part);
        }
        for (int child : node.children)
            walk(child, here, node.name);
    };
    walk(model.scenes[0].nodes[0], {}, "");
    return out;
}

// The bundles of watches of every look: round and square cases, bezels, all three straps.
std::vector<std::string> BundleAddresses(httplib::Client& client, const std::string& base)
{
    // The set drops a bundle listed twice and puts the paths in a fixed order.
    std::set<std::string> out;
    for (int page = 1; page <= 6; ++page) {
        const Json watches = ParseJson(client.Get("/api/watches?page=" + std::to_string(page)))["watches"];
        for (const Json& w : watches)
            out.insert(w["android_bundle"].get<std::string>().substr(base.size()));
    }
    return {out.begin(), out.end()};
}

TEST(ModelBundle, LoadsAsGltfWithTheShadowPlaneAndNamedWatchPartsThatMeet)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    const std::vector<std::string> kDirect{"TransparentObject", "Case",       "Bezel",      "Dial",  "HourMarkers",
                                           "HourHand",          "MinuteHand", "SecondHand", "Crown", "StrapTop",
                                           "StrapBottom"};
    const auto addresses = BundleAddresses(client, server.base_url());
    ASSERT_GE(addresses.size(), 20u);
    std::set<std::string> straps;
    for (const std::string& path : addresses) {
        SCOPED_TRACE(path);
        auto res = client.Get(path); // bundles go out without headers
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "model/gltf-binary");
        EXPECT_LE(res->body.size(), 1'500'000u) << "a phone downloads it on a mobile network";
        tinygltf::Model model;
        std::string problems;
        ASSERT_TRUE(LoadGlb(res->body, model, problems)) << problems;
        EXPECT_TRUE(problems.empty()) << problems;
        EXPECT_EQ(model.asset.version, "2.0");
        // The app's loader reads quantised meshes; nothing else may be required of a viewer.
        EXPECT_EQ(model.extensionsRequired, std::vector<std::string>{"KHR_mesh_quantization"});

        // One root object; its direct children are the parts, in the order the app has them.
        ASSERT_EQ(model.scenes.size(), 1u);
        ASSERT_EQ(model.scenes[0].nodes.size(), 1u);
        const auto& root = model.nodes[static_cast<std::size_t>(model.scenes[0].nodes[0])];
        EXPECT_EQ(root.name, "Watch");
        std::vector<std::string> children;
        for (int child : root.children)
            children.push_back(model.nodes[static_cast<std::size_t>(child)].name);
        EXPECT_EQ(children, kDirect);

        std::map<std::string, PartView> parts = Parts(model);
        ASSERT_TRUE(parts.contains("Crystal"));
        EXPECT_EQ(parts["Crystal"].parent, "Bezel");
        if (parts.contains("BezelInsert")) {
            EXPECT_EQ(parts["BezelInsert"].parent, "Bezel");
        }
        std::size_t triangles = 0;
        Box whole;
        for (const auto& [name, part] : parts) {
            SCOPED_TRACE(name);
            // Only the shadow catcher is a "Plane", so the app centres the model on the watch alone.
            EXPECT_EQ(part.mesh.find("Plane") != std::string::npos, name == "TransparentObject") << part.mesh;
            EXPECT_TRUE(part.textured) << "every part has texture coordinates";
            ASSERT_EQ(part.indices.size() % 3, 0u);
            triangles += part.indices.size() / 3;
            if (name != "TransparentObject")
                for (const P3& p : part.positions)
                    whole.Add(p);
            for (const P3& n : part.normals)
                ASSERT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 2e-3);
            for (std::size_t t = 0; t < part.indices.size(); t += 3) {
                for (std::size_t k = 0; k < 3; ++k)
                    ASSERT_LT(part.indices[t + k], part.positions.size());
                // No triangle lost its area to quantisation: optimisers would drop it, a
                // renderer would draw a crack.
                const P3 &a = part.positions[part.indices[t]], &b = part.positions[part.indices[t + 1]],
                         &c = part.positions[part.indices[t + 2]];
                const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                const double area2 =
                    std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
                ASSERT_GT(area2, 1e-13) << "triangle " << t / 3;
            }
            const auto& pbr = part.material->pbrMetallicRoughness;
            EXPECT_EQ(pbr.baseColorFactor.size(), 4u);
        }
        EXPECT_GE(triangles, 20'000u);
        EXPECT_LE(triangles, 80'000u);

        // What each part is made of.
        const tinygltf::Material& shadow = *parts["TransparentObject"].material;
        EXPECT_TRUE(shadow.extensions.contains("KHR_materials_unlit")) << "a generic viewer draws no grey plane";
        EXPECT_EQ(shadow.alphaMode, "BLEND");
        EXPECT_EQ(shadow.pbrMetallicRoughness.baseColorFactor[3], 0.0);
        EXPECT_TRUE(parts["Crystal"].material->extensions.contains("KHR_materials_transmission"));
        EXPECT_GE(parts["Dial"].material->pbrMetallicRoughness.baseColorTexture.index, 0) << "the printed dial";
        const std::string strap = parts["StrapTop"].material->name;
        straps.insert(strap);
        if (strap == "Leather" || strap == "Rubber")
            EXPECT_GE(parts["StrapTop"].material->normalTexture.index, 0) << "grain or ribs";
        else
            EXPECT_EQ(strap, "Bracelet");
        EXPECT_EQ(parts["StrapBottom"].material, parts["StrapTop"].material);

        // The dial sits inside the case and what is on it stands on it, under the crystal,
        // which the bezel's rim holds: a part below the dial would be hidden, one through the
        // crystal would stick out of the watch.
        EXPECT_GT(parts["Dial"].box.hi[1], parts["Case"].box.lo[1]);
        EXPECT_LE(parts["Crystal"].box.hi[1], parts["Bezel"].box.hi[1]);
        for (const char* part : {"HourMarkers", "HourHand", "MinuteHand", "SecondHand"}) {
            EXPECT_GE(parts[part].box.lo[1], parts["Dial"].box.hi[1] - 1e-6) << part;
            EXPECT_LT(parts[part].box.hi[1], parts["Crystal"].box.lo[1]) << part;
        }
        // The crown leaves the case at 3 o'clock.
        EXPECT_GT(parts["Crown"].box.hi[0], parts["Case"].box.hi[0]);
        // The shadow catcher lies under everything else.
        EXPECT_LE(parts["TransparentObject"].box.hi[1], whole.lo[1]);

        // Real wrist-watch scale, in metres: a 36-44 mm case, straps 15-20 cm end to end.
        EXPECT_GE(parts["Case"].box.Size(0), 0.035);
        EXPECT_LE(parts["Case"].box.Size(0), 0.050);
        EXPECT_GE(whole.Size(2), 0.15);
        EXPECT_LE(whole.Size(2), 0.25);
        EXPECT_LE(whole.Size(1), 0.04);
    }
    EXPECT_EQ(straps, (std::set<std::string>{"Bracelet", "Leather", "Rubber"}));
}

// For a convex part, every face must point away from its centre, and each face's winding must
// agree with its normals: a face turned inwards renders as a hole once back faces are culled.
// And the dial is not pierced by the case.
TEST(ModelBundle, FacesOfTheDialCrystalAndShadowPlanePointOutwardsAndNothingStandsThroughTheDial)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    for (const char* path : {"/media/models/1.glb", "/media/models/5.glb", "/media/models/2.glb"}) {
        SCOPED_TRACE(path);
        tinygltf::Model model;
        std::string problems;
        ASSERT_TRUE(LoadGlb(client.Get(path)->body, model, problems)) << problems;
        std::map<std::string, PartView> parts = Parts(model);
        // Nothing of the case stands through the dial: seen from above, no point of it inside the
        // crystal's window lies higher than the dial (model 5 has a square case, whose dial
        // reaches far into its corners).
        const PartView& dial = parts["Dial"];
        const PartView& window = parts["Crystal"];
        auto over_dial = [&](const P3& p) {
            for (std::size_t t = 0; t + 2 < window.indices.size(); t += 3) {
                const P3 &a = window.positions[window.indices[t]], &b = window.positions[window.indices[t + 1]],
                         &c = window.positions[window.indices[t + 2]];
                auto side = [&](const P3& u, const P3& v) {
                    return (v[0] - u[0]) * (p[2] - u[2]) - (v[2] - u[2]) * (p[0] - u[0]);
                };
                const double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
                if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0))
                    return true;
            }
            return false;
        };
        for (const P3& p : parts["Case"].positions) {
            if (p[1] > dial.box.hi[1]) {
                ASSERT_FALSE(over_dial(p)) << "the case at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
            }
        }
        for (const char* name : {"Dial", "Crystal", "TransparentObject"}) {
            const PartView& part = parts[name];
            P3 centre;
            for (std::size_t i = 0; i < 3; ++i)
                centre[i] = (part.box.lo[i] + part.box.hi[i]) / 2;
            for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3) {
                const P3 &a = part.positions[part.indices[t]], &b = part.positions[part.indices[t + 1]],
                         &c = part.positions[part.indices[t + 2]];
                const P3& na = part.normals[part.indices[t]];
                const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                const double face[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                        u[0] * v[1] - u[1] * v[0]};
                ASSERT_GT(face[0] * na[0] + face[1] * na[1] + face[2] * na[2], 0) << name << " triangle " << t / 3;
                if (std::string(name) != "Crystal") {
                    ASSERT_GT(face[1], 0) << name << " must face up";
                    continue;
                }
                double out[3];
                for (std::size_t i = 0; i < 3; ++i)
                    out[i] = (a[i] + b[i] + c[i]) / 3 - centre[i];
                ASSERT_GT(face[0] * out[0] + face[1] * out[1] + face[2] * out[2], 0) << name << " triangle " << t / 3;
            }
        }
    }
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> At(double x, double y) const
    {
        const auto i = static_cast<std::size_t>((static_cast<int>(y) * width + static_cast<int>(x)) * 3);
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture DecodePng(const unsigned char* data, std::size_t size)
{
    Picture out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr))
        return {};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

Picture TextureOf(const tinygltf::Model& model, int texture)
{
    const auto& image =
        model.images.at(static_cast<std::size_t>(model.textures.at(static_cast<std::size_t>(texture)).source));
    const auto& view = model.bufferViews.at(static_cast<std::size_t>(image.bufferView));
    const auto& buffer = model.buffers.at(static_cast<std::size_t>(view.buffer));
    return DecodePng(buffer.data.data() + view.byteOffset, view.byteLength);
}

// sRGB from a linear colour factor, as a picture shows it.
std::array<int, 3> Srgb(const std::vector<double>& linear)
{
    std::array<int, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double v = linear[c] <= 0.0031308 ? linear[c] * 12.92 : 1.055 * std::pow(linear[c], 1 / 2.4) - 0.055;
        out[c] = static_cast<int>(std::lround(v * 255));
    }
    return out;
}

void ExpectClose(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance, const char* what)
{
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(a[c], b[c], tolerance) << what << ": (" << a[0] << ", " << a[1] << ", " << a[2] << ") against ("
                                           << b[0] << ", " << b[1] << ", " << b[2] << ")";
}

// How much a tile's last row differs from its first, against how much neighbouring rows differ
// inside it: a tile repeated along a strap shows a line at every joint where the first is much
// larger.
double SeamRatio(const Picture& tile)
{
    auto rows = [&](int a, int b) {
        double sum = 0;
        for (int x = 0; x < tile.width; ++x) {
            const auto p = tile.At(x, a), q = tile.At(x, b);
            for (std::size_t c = 0; c < 3; ++c)
                sum += std::abs(p[c] - q[c]);
        }
        return sum / tile.width;
    };
    double inside = 0;
    for (int y = 1; y < tile.height; ++y)
        inside += rows(y - 1, y);
    inside /= tile.height - 1;
    return rows(tile.height - 1, 0) / std::max(inside, 0.5);
}

// The model wears the watch the shopper saw in its photo: the dial, the strap and the case are
// the photo's colours.
TEST(ModelBundle, ColoursAreThoseOfTheWatchsPhoto)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    std::set<std::string> seen;
    for (int id = 1; id <= 40 && seen.size() < 3; ++id) {
        const Json watch = ParseJson(client.Get("/api/watches/" + std::to_string(id)))["watch"];
        tinygltf::Model model;
        std::string problems;
        ASSERT_TRUE(
            LoadGlb(client.Get(watch["android_bundle"].get<std::string>().substr(server.base_url().size()))->body,
                    model, problems))
            << problems;
        std::map<std::string, PartView> parts = Parts(model);
        const std::string strap = parts["StrapTop"].material->name;
        if (seen.contains(strap))
            continue;
        seen.insert(strap);
        SCOPED_TRACE("watch " + std::to_string(id) + ", " + strap);
        const std::string photo_bytes =
            client.Get(watch["image"].get<std::string>().substr(server.base_url().size()))->body;
        const Picture photo = DecodePng(reinterpret_cast<const unsigned char*>(photo_bytes.data()), photo_bytes.size());
        ASSERT_EQ(photo.width, 512);

        // The photo shows the case at 45% of its width, centred, 12 o'clock up; the face's
        // texture spans the case's width. Both are looked at on the dial a little below the
        // centre, where no hand, marker or print lies.
        const double radius = parts["Case"].box.Size(0) / 2;
        const double dial = parts["Dial"].box.Size(0) / 2 / radius;
        const double photo_radius = 512 * 0.45 / 2;
        const Picture face = TextureOf(model, parts["Dial"].material->pbrMetallicRoughness.baseColorTexture.index);
        ExpectClose(face.At(face.width / 2.0, face.height / 2.0 * (1 + 0.3 * dial)),
                    photo.At(256, 256 + 0.3 * dial * photo_radius), 4, "dial");

        // The strap along its middle, two case widths from the centre.
        const auto photo_strap = photo.At(256, 256 + 2 * photo_radius);
        const auto& pbr = parts["StrapTop"].material->pbrMetallicRoughness;
        if (strap == "Leather" || strap == "Rubber") {
            // The relief is a normal map whose normals point out of the strap, and it joins the
            // next tile along the strap without a line.
            const Picture relief = TextureOf(model, parts["StrapTop"].material->normalTexture.index);
            ASSERT_GT(relief.width, 0);
            for (int y = 0; y < relief.height; ++y) {
                for (int x = 0; x < relief.width; ++x) {
                    const auto c = relief.At(x, y);
                    const double n[3] = {c[0] / 127.5 - 1, c[1] / 127.5 - 1, c[2] / 127.5 - 1};
                    ASSERT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 0.03) << x << "," << y;
                    ASSERT_GT(n[2], 0.2) << x << "," << y;
                }
            }
            EXPECT_LT(SeamRatio(relief), 2.0);
        }
        if (strap == "Leather") {
            const Picture tile = TextureOf(model, pbr.baseColorTexture.index);
            ExpectClose(tile.At(tile.width / 2.0, tile.height / 2.0), photo_strap, 12, "leather");
            EXPECT_LT(SeamRatio(tile), 2.0);
        } else if (strap == "Rubber") {
            ExpectClose(Srgb(pbr.baseColorFactor), photo_strap, 3, "rubber");
        } else {
            EXPECT_EQ(pbr.baseColorFactor, parts["Case"].material->pbrMetallicRoughness.baseColorFactor)
                << "a bracelet is of the case's metal";
        }
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST(ModelBundle, UnknownModelsAre404AndBundlesAreTheSameOnEveryRequest)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    EXPECT_EQ(client.Get("/media/models/121.glb")->status, 404);
    const std::string first = client.Get("/media/models/7.glb")->body;
    // Compares whole bodies, so anything that varies between two requests, such as a time written
    // into the bundle, would fail here.
    EXPECT_EQ(client.Get("/media/models/7.glb")->body, first);
    // Binary glTF begins with these four letters. This also rules out that the two equal bodies
    // above were the same error page.
    EXPECT_EQ(first.substr(0, 4), "glTF");
}

} // namespace
} // namespace velmoro::test
