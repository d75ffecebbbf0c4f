// The model bundles as a glTF loader sees them: valid binary glTF, the named parts the app
// looks for, wrist-watch scale, materials, and faces that point outwards.
#include <gtest/gtest.h>

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "tests/support/CatalogueRequests.h"

namespace velmoro::test {
namespace {

// Bounding box that grows with each Add. It starts inside out, so the first Add replaces both
// ends; a box nothing was added to has Size -2e9 and fails the lower limits tested below.
struct Box {
    double lo[3] = {1e9, 1e9, 1e9};
    double hi[3] = {-1e9, -1e9, -1e9};
    // Both vectors need at least three elements, which the test asserts before calling.
    void Add(const std::vector<double>& min, const std::vector<double>& max)
    {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], min[static_cast<std::size_t>(i)]);
            hi[i] = std::max(hi[i], max[static_cast<std::size_t>(i)]);
        }
    }
    double Size(int axis) const { return hi[axis] - lo[axis]; }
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

// Watches of different looks: round and square cases, bezels, bracelets (by their records).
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

TEST(ModelBundle, LoadsAsGltfWithTheShadowPlaneAndNamedWatchParts)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    const std::set<std::string> kParts{"TransparentObject", "Case",       "Bezel",      "Dial",  "HourMarkers",
                                       "HourHand",          "MinuteHand", "SecondHand", "Crown", "StrapTop",
                                       "StrapBottom"};
    const auto addresses = BundleAddresses(client, server.base_url());
    // Without a lower limit, an empty list would skip the loop and let the test pass unchecked.
    ASSERT_GE(addresses.size(), 20u);
    for (const std::string& path : addresses) {
        SCOPED_TRACE(path);
        auto res = client.Get(path); // bundles go out without headers
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "model/gltf-binary");
        tinygltf::Model model;
        std::string problems;
        ASSERT_TRUE(LoadGlb(res->body, model, problems)) << problems;
        EXPECT_TRUE(problems.empty()) << problems;
        EXPECT_EQ(model.asset.version, "2.0");

        // One root object; its direct children are the parts.
        ASSERT_EQ(model.scenes.size(), 1u);
        ASSERT_EQ(model.scenes[0].nodes.size(), 1u);
        const auto& root = model.nodes[static_cast<std::size_t>(model.scenes[0].nodes[0])];
        EXPECT_EQ(root.name, "Watch");
        // A set holds each name once, so the comparison with kParts proves which names exist, not
        // how many nodes carry them.
        std::set<std::string> children;
        Box whole, case_box;
        // Keyed by node name; a part made of several primitives gets one box around them all.
        std::map<std::string, Box> parts;
        for (int child : root.children) {
            const auto& node = model.nodes[static_cast<std::size_t>(child)];
            children.insert(node.name);
            // tinygltf uses -1 for a missing index, so this and the similar checks below must stop
            // the test before the value is used as a subscript.
            ASSERT_GE(node.mesh, 0) << node.name;
            const auto& mesh = model.meshes[static_cast<std::size_t>(node.mesh)];
            // Only the shadow catcher is a "Plane", so the app centres the model on the watch alone.
            EXPECT_EQ(mesh.name.find("Plane") != std::string::npos, node.name == "TransparentObject") << mesh.name;
            for (const auto& primitive : mesh.primitives) {
                ASSERT_TRUE(primitive.attributes.contains("POSITION"));
                ASSERT_TRUE(primitive.attributes.contains("NORMAL"));
                ASSERT_GE(primitive.indices, 0);
                // The boxes come from the bounds the accessor declares, in the mesh's own
                // coordinates; no node transform is applied.
                const auto& position = model.accessors[static_cast<std::size_t>(primitive.attributes.at("POSITION"))];
                ASSERT_EQ(position.minValues.size(), 3u);
                ASSERT_EQ(position.maxValues.size(), 3u);
                // The shadow catcher stays out of `whole`, so the size limits measure the watch
                // alone and the plane is compared with everything but itself.
                if (node.name != "TransparentObject")
                    whole.Add(position.minValues, position.maxValues);
                if (node.name == "Case")
                    case_box.Add(position.minValues, position.maxValues);
                parts[node.name].Add(position.minValues, position.maxValues);
                ASSERT_GE(primitive.material, 0);
                const auto& pbr = model.materials[static_cast<std::size_t>(primitive.material)].pbrMetallicRoughness;
                EXPECT_EQ(pbr.baseColorFactor.size(), 4u);
                EXPECT_GE(pbr.metallicFactor, 0.0);
                EXPECT_LE(pbr.roughnessFactor, 1.0);
                // Unit normals, indices inside the vertex range.
                const float* normals = AccessorData<float>(model, primitive.attributes.at("NORMAL"));
                // Three floats belong to each vertex, so vertex 2 starts at float 6. The tolerance
                // leaves room for 32-bit rounding.
                for (std::size_t v = 0; v < position.count; ++v) {
                    const double len =
                        std::hypot(static_cast<double>(normals[3 * v]), static_cast<double>(normals[3 * v + 1]),
                                   static_cast<double>(normals[3 * v + 2]));
                    ASSERT_NEAR(len, 1.0, 1e-3) << node.name;
                }
                const auto& indices = model.accessors[static_cast<std::size_t>(primitive.indices)];
                // AccessorData does not check the type it casts to, so the indices must be known
                // to be 32-bit before they are read as such.
                ASSERT_EQ(indices.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
                const auto* index = AccessorData<std::uint32_t>(model, primitive.indices);
                for (std::size_t i = 0; i < indices.count; ++i)
                    ASSERT_LT(index[i], position.count);
            }
        }
        EXPECT_EQ(children, kParts);

        // The dial sits on the case body and what is on the dial stands on it, under the bezel's
        // rim: a part below the case top would be hidden inside the case.
        EXPECT_GT(parts["Dial"].hi[1], parts["Case"].hi[1]);
        // Axis 1 points up: lo[1] is the underside of a part and hi[1] its top.
        for (const char* part : {"HourMarkers", "HourHand", "MinuteHand", "SecondHand"}) {
            // The 1e-6, a thousandth of a millimetre, lets a part rest exactly on the dial despite
            // rounding.
            EXPECT_GE(parts[part].lo[1], parts["Dial"].hi[1] - 1e-6) << part;
            EXPECT_LE(parts[part].hi[1], parts["Bezel"].hi[1]) << part;
        }
        // The shadow catcher lies under everything else.
        EXPECT_LE(parts["TransparentObject"].hi[1], whole.lo[1]);

        // Real wrist-watch scale, in metres: a 36-44 mm case, straps 15-20 cm end to end.
        EXPECT_GE(case_box.Size(0), 0.035);
        // The limits leave a little room around the nominal sizes: a 44 mm case measures 0.044 and
        // passes, while 0.051 fails.
        EXPECT_LE(case_box.Size(0), 0.050);
        EXPECT_GE(whole.Size(2), 0.15);
        EXPECT_LE(whole.Size(2), 0.25);
        EXPECT_LE(whole.Size(1), 0.04);
    }
}

// For a convex part centred on the origin, every face must point away from the centre: a face
// turned inwards renders as a hole once back faces are culled.
TEST(ModelBundle, FacesOfTheDialCrownAndShadowPlanePointOutwards)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    for (const char* path : {"/media/models/1.glb", "/media/models/5.glb", "/media/models/2.glb"}) {
        SCOPED_TRACE(path);
        tinygltf::Model model;
        std::string problems;
        ASSERT_TRUE(LoadGlb(client.Get(path)->body, model, problems)) << problems;
        for (const auto& mesh : model.meshes) {
            // Parts are picked by mesh name here, which for the shadow plane differs from its node
            // name, "TransparentObject".
            if (mesh.name != "Dial" && mesh.name != "Crown" && mesh.name != "ShadowPlane")
                continue;
            const auto& primitive = mesh.primitives[0];
            const auto& position = model.accessors[static_cast<std::size_t>(primitive.attributes.at("POSITION"))];
            // Midpoint of the bounds rather than the mean of the vertices, so a side with more
            // vertices does not pull the centre towards it.
            double centre[3];
            for (int i = 0; i < 3; ++i)
                centre[i] = (position.minValues[static_cast<std::size_t>(i)] +
                             position.maxValues[static_cast<std::size_t>(i)]) /
                    2;
            const float* p = AccessorData<float>(model, primitive.attributes.at("POSITION"));
            const float* n = AccessorData<float>(model, primitive.attributes.at("NORMAL"));
            const auto* index = AccessorData<std::uint32_t>(model, primitive.indices);
            const std::size_t count = model.accessors[static_cast<std::size_t>(primitive.indices)].count;
            auto at = [](const float* data, std::uint32_t i) {
                return std::array<double, 3>{static_cast<double>(data[3 * i]), static_cast<double>(data[3 * i + 1]),
                                             static_cast<double>(data[3 * i + 2])};
            };
            // Writing t + 2 < count avoids count - 2, which would wrap round to a huge unsigned
            // number for fewer than two indices.
            for (std::size_t t = 0; t + 2 < count; t += 3) {
                const auto a = at(p, index[t]), b = at(p, index[t + 1]), c = at(p, index[t + 2]);
                const auto na = at(n, index[t]);
                const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                // Cross product of two edges, which points to the side from which the corners run
                // counter-clockwise, the front in glTF. With u = (0, 0, 1) and v = (1, 0, 0) it is
                // (0, 1, 0), straight up. A triangle without area gives zero and fails the strict
                // comparison below.
                const double face[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                        u[0] * v[1] - u[1] * v[0]};
                // Winding agrees with the stored normal ...
                ASSERT_GT(face[0] * na[0] + face[1] * na[1] + face[2] * na[2], 0) << mesh.name << " triangle " << t / 3;
                // A flat plane contains its own centre, so the outward test below would come to
                // about zero; the upward direction is tested instead.
                if (mesh.name == "ShadowPlane") {
                    ASSERT_GT(face[1], 0) << "the shadow plane must face up";
                    continue;
                }
                // ... and the face looks away from the part's centre.
                double out[3];
                // From the part's centre to the middle of the triangle. A positive dot product
                // with the face means less than 90 degrees between them: a top face (0, 1, 0)
                // lying 0.002 above the centre gives 0.002.
                for (std::size_t i = 0; i < 3; ++i)
                    out[i] = (a[i] + b[i] + c[i]) / 3 - centre[i];
                ASSERT_GT(face[0] * out[0] + face[1] * out[1] + face[2] * out[2], 0)
                    << mesh.name << " triangle " << t / 3;
            }
        }
    }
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
