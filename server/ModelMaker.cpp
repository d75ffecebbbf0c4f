/*
 * Builds a watch as a binary glTF model in memory from the measures and colours of a
 * `WatchDesign`. `Glb` works in metres, with +Y out of the dial and 12 o'clock towards -Z; it
 * shapes each part as a `MeshData`, mostly by extruding 2D outlines, then passes the parts with
 * their material numbers to `GlbWriter`. The writer copies vertices and indices into one buffer
 * and describes them in JSON, and `Finish` packs both into a single file image. Materials must be
 * added before the parts that use them, and the parts before `Finish`.
 */
#include "server/ModelMaker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

namespace catalogue {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Must stay three tightly packed floats: arrays of it are copied byte for byte into the model's
// buffer, 12 bytes a vertex.
struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Normalised(V3 v)
{
    // A zero-length vector has no direction; it becomes straight up instead of causing a division
    // by zero.
    const float len = std::sqrt(Dot(v, v));
    return len > 0 ? v * (1.0f / len) : V3{0, 1, 0};
}

// A 2D outline in the dial plane: u runs towards +X, v towards -Z (12 o'clock).
struct P2 {
    float u = 0, v = 0;
};
V3 OnPlane(P2 p, float y) { return {p.u, y, -p.v}; }

// A triangle list under construction. Vertices are not shared: each triangle adds three of its
// own, so neighbouring faces can have different normals along a common edge. The builders append,
// and the two moving methods rework the tail that starts at a remembered `VertexCount`.
class MeshData {
public:
    // Adds a triangle; its winding is chosen so that its face points the way of `facing`.
    void Triangle(V3 a, V3 b, V3 c, V3 na, V3 nb, V3 nc, V3 facing)
    {
        // The cross product points to the side from which a-b-c runs counter-clockwise, the front
        // in glTF. If that is against `facing`, exchanging b and c turns the triangle over; their
        // normals go along so that each stays with its corner.
        if (Dot(Cross(b - a, c - a), facing) < 0) {
            std::swap(b, c);
            std::swap(nb, nc);
        }
        for (auto [p, n] : {std::pair{a, na}, std::pair{b, nb}, std::pair{c, nc}}) {
            indices_.push_back(static_cast<std::uint32_t>(positions_.size()));
            positions_.push_back(p);
            normals_.push_back(Normalised(n));
        }
    }
    void FlatTriangle(V3 a, V3 b, V3 c, V3 n) { Triangle(a, b, c, n, n, n, n); }
    // Quad a-b-c-d (in order around its edge), with normals per corner.
    void Quad(V3 a, V3 b, V3 c, V3 d, V3 na, V3 nb, V3 nc, V3 nd)
    {
        // The sum of the corner normals stands for the outward side, so the corners may run either
        // way round, but the normals must not cancel out.
        const V3 facing = na + nb + nc + nd;
        Triangle(a, b, c, na, nb, nc, facing);
        Triangle(a, c, d, na, nc, nd, facing);
    }
    void FlatQuad(V3 a, V3 b, V3 c, V3 d, V3 n) { Quad(a, b, c, d, n, n, n, n); }

    // Extrudes a convex outline between heights y0 and y1. `smooth` shades the side as one
    // rounded surface (circles); otherwise every side is flat.
    void Prism(const std::vector<P2>& outline, float y0, float y1, bool smooth)
    {
        const std::size_t n = outline.size();
        // The average of the points, which lies inside a convex outline. Both caps are fans around
        // it, and with a hollow outline their triangles could stick out past the edge.
        P2 centre;
        for (const P2& p : outline) {
            centre.u += p.u / static_cast<float>(n);
            centre.v += p.v / static_cast<float>(n);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const P2 a = outline[i], b = outline[(i + 1) % n];
            // Each edge yields two cap triangles and a side quad, 12 vertices in all, so a
            // 64-point circle takes 768. `y1` must be the upper height, as the cap normals assume
            // it.
            FlatTriangle(OnPlane(centre, y1), OnPlane(a, y1), OnPlane(b, y1), {0, 1, 0});
            FlatTriangle(OnPlane(centre, y0), OnPlane(a, y0), OnPlane(b, y0), {0, -1, 0});
            // This perpendicular to the edge may point inwards, depending on the outline's
            // direction; comparing it with the way from the centre to `a` picks the outward one.
            const V3 flat = Normalised(Cross(OnPlane(b, y0) - OnPlane(a, y0), {0, 1, 0}) * -1.0f);
            const V3 outward_flat = Dot(flat, OnPlane(a, 0) - OnPlane(centre, 0)) >= 0 ? flat : flat * -1.0f;
            // Smooth sides take their normals straight out from the centre, so neighbouring quads
            // agree at their shared edge and the facets do not show.
            const V3 na = smooth ? Normalised(OnPlane(a, 0) - OnPlane(centre, 0)) : outward_flat;
            const V3 nb = smooth ? Normalised(OnPlane(b, 0) - OnPlane(centre, 0)) : outward_flat;
            Quad(OnPlane(a, y0), OnPlane(b, y0), OnPlane(b, y1), OnPlane(a, y1), na, nb, nb, na);
        }
    }

    // A band between two outlines of equal point count (outer around inner), y0 to y1.
    void Ring(const std::vector<P2>& outer, const std::vector<P2>& inner, float y0, float y1)
    {
        // Points are paired by index, so both outlines need the same count and the same starting
        // direction; a shorter `inner` would be read past its end.
        const std::size_t n = outer.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            const V3 oa = OnPlane(outer[i], 0), ob = OnPlane(outer[j], 0);
            const V3 ia = OnPlane(inner[i], 0), ib = OnPlane(inner[j], 0);
            const V3 up{0, 1, 0};
            FlatQuad(oa + up * y1, ob + up * y1, ib + up * y1, ia + up * y1, up);
            FlatQuad(oa + up * y0, ob + up * y0, ib + up * y0, ia + up * y0, up * -1.0f);
            // Side normals run from the Y axis through each point, and back towards it on the
            // inside, so the band must be centred on the origin when it is built.
            const V3 no_a = Normalised(V3{oa.x, 0, oa.z}), no_b = Normalised(V3{ob.x, 0, ob.z});
            Quad(oa + up * y0, ob + up * y0, ob + up * y1, oa + up * y1, no_a, no_b, no_b, no_a);
            const V3 ni_a = Normalised(V3{-ia.x, 0, -ia.z}), ni_b = Normalised(V3{-ib.x, 0, -ib.z});
            Quad(ia + up * y0, ib + up * y0, ib + up * y1, ia + up * y1, ni_a, ni_b, ni_b, ni_a);
        }
    }

    // Moves everything added after `from` by a rotation about +Y of `angle` (clockwise seen from
    // above, like a clock hand) and then by `offset`.
    void TurnFrom(std::size_t from, float angle, V3 offset)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        // At a quarter turn the 12 o'clock point (0, y, -1) becomes (1, y, 0), which is 3 o'clock.
        // The offset applies to positions only, since a normal is a direction.
        auto turn = [&](V3 p) { return V3{p.x * c - p.z * s, p.y, p.x * s + p.z * c}; };
        for (std::size_t i = from; i < positions_.size(); ++i) {
            positions_[i] = turn(positions_[i]) + offset;
            normals_[i] = turn(normals_[i]);
        }
    }
    // Swaps axes so that what was built along +Y lies along +X (for the crown).
    void LayAlongXFrom(std::size_t from, V3 offset)
    {
        for (std::size_t i = from; i < positions_.size(); ++i) {
            const V3 p = positions_[i], n = normals_[i];
            // The minus on x makes this a rotation and not a mirror image, so the triangles keep
            // their winding and the indices need no change.
            positions_[i] = V3{p.y, -p.x, p.z} + offset;
            normals_[i] = V3{n.y, -n.x, n.z};
        }
    }

    std::size_t VertexCount() const { return positions_.size(); }
    const std::vector<V3>& positions() const { return positions_; }
    const std::vector<V3>& normals() const { return normals_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }

private:
    std::vector<V3> positions_;
    std::vector<V3> normals_;
    std::vector<std::uint32_t> indices_;
};

std::vector<P2> Circle(float r, int segments, P2 centre = {})
{
    std::vector<P2> out;
    for (int i = 0; i < segments; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        out.push_back({centre.u + std::cos(a) * r, centre.v + std::sin(a) * r});
    }
    return out;
}

// A square of half size `h` with corners rounded by `radius`, `per_corner` points per corner.
std::vector<P2> RoundedSquare(float h, float radius, int per_corner)
{
    std::vector<P2> out;
    const P2 corners[] = {{h - radius, h - radius},
                          {-(h - radius), h - radius},
                          {-(h - radius), -(h - radius)},
                          {h - radius, -(h - radius)}};
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < per_corner; ++i) {
            // Corner c sweeps a quarter turn from c * 90 degrees with both ends included, so the
            // divisor is `per_corner - 1` and at least two points are needed. The straight sides
            // are the gaps between one corner's last point and the next one's first; 8 per corner
            // make 32 points.
            const float a =
                kPi * 0.5f * (static_cast<float>(c) + static_cast<float>(i) / static_cast<float>(per_corner - 1));
            out.push_back({corners[c].u + std::cos(a) * radius, corners[c].v + std::sin(a) * radius});
        }
    }
    return out;
}

std::vector<P2> Rect(P2 centre, float half_u, float half_v)
{
    return {{centre.u + half_u, centre.v - half_v},
            {centre.u + half_u, centre.v + half_v},
            {centre.u - half_u, centre.v + half_v},
            {centre.u - half_u, centre.v - half_v}};
}

// A hand pointing to 12: from `tail` behind the centre to `length`, narrowing to the tip.
std::vector<P2> HandOutline(float length, float tail, float base_half, float tip_half)
{
    // The shoulders sit two tip half-widths before the end, so `length` must be longer than that.
    // For the slim hands made below the outline stays convex, as `Prism` needs.
    return {{base_half, -tail},
            {tip_half, length - tip_half * 2},
            {0, length},
            {-tip_half, length - tip_half * 2},
            {-base_half, -tail}};
}

// A strap leaving the case on one side (`side` -1 towards 12, +1 towards 6), drooping a little.
void Strap(MeshData& mesh, float start, float width, float thickness, float length, float side)
{
    constexpr int kSteps = 16;
    struct Section {
        V3 centre;
        V3 normal; // "up" of the strap's face
        float half_width;
    };
    std::vector<Section> path;
    V3 p{0, 0, side * start};
    for (int k = 0; k <= kSteps; ++k) {
        const float t = static_cast<float>(k) / kSteps;
        // Grows with the square of the way along: level at the case, -0.125 halfway and -0.5
        // (about 29 degrees) at the end, so the strap leaves the case straight.
        const float droop = -0.5f * t * t; // angle below horizontal, in radians
        const V3 tangent{0, std::sin(droop), side * std::cos(droop)};
        // Perpendicular to the strap's run, in the vertical plane. The next line turns it upwards
        // for both sides, because the faces below count on `normal` being the top.
        const V3 normal = Normalised(Cross(Cross(tangent, {0, 1, 0}), tangent) * (side > 0 ? 1.0f : -1.0f));
        const V3 up = normal.y < 0 ? normal * -1.0f : normal;
        path.push_back({p, up, width * 0.5f * (1.0f - 0.15f * t)});
        p = p + tangent * (length / kSteps);
    }
    const V3 across{1, 0, 0};
    auto corner = [&](const Section& s, float sx, float sy) {
        return s.centre + across * (sx * s.half_width) + s.normal * (sy * thickness * 0.5f);
    };
    // Joins neighbouring sections into 16 stretches of top, underside and two edges. The start
    // gets no closing face; the far end gets one after the loop.
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        const Section &a = path[k], &b = path[k + 1];
        mesh.Quad(corner(a, -1, 1), corner(a, 1, 1), corner(b, 1, 1), corner(b, -1, 1), a.normal, a.normal, b.normal,
                  b.normal);
        mesh.Quad(corner(a, -1, -1), corner(a, 1, -1), corner(b, 1, -1), corner(b, -1, -1), a.normal * -1.0f,
                  a.normal * -1.0f, b.normal * -1.0f, b.normal * -1.0f);
        mesh.FlatQuad(corner(a, 1, -1), corner(a, 1, 1), corner(b, 1, 1), corner(b, 1, -1), across);
        mesh.FlatQuad(corner(a, -1, -1), corner(a, -1, 1), corner(b, -1, 1), corner(b, -1, -1), across * -1.0f);
    }
    const Section& end = path.back();
    const V3 out = Normalised(end.centre - path[path.size() - 2].centre);
    mesh.FlatQuad(corner(end, -1, -1), corner(end, 1, -1), corner(end, 1, 1), corner(end, -1, 1), out);
}

// The colour is linear, and `a` counts only with `blend`, as glTF ignores alpha in its default
// opaque mode.
struct Material {
    std::string name;
    float r, g, b, a;
    float metallic, roughness;
    bool blend = false;
};

// glTF colour factors are linear light; the designs' colours are sRGB, as pictures show them.
float Linear(std::uint8_t srgb)
{
    const float c = static_cast<float>(srgb) / 255.0f;
    // 128 gives about 0.216, not 0.5; unconverted colours would come out too pale. Values up to 10
    // fall on the straight part of the curve.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Material MaterialOf(const std::string& name, Rgb c, float metallic, float roughness)
{
    return {name, Linear(c.r), Linear(c.g), Linear(c.b), 1.0f, metallic, roughness};
}

// Collects the pieces of one model. They refer to each other by position in these arrays, so
// entries are only appended and the numbers handed out stay valid.
class GlbWriter {
public:
    int AddMaterial(const Material& m)
    {
        nlohmann::json material = {{"name", m.name},
                                   {"pbrMetallicRoughness",
                                    {{"baseColorFactor", {m.r, m.g, m.b, m.a}},
                                     {"metallicFactor", m.metallic},
                                     {"roughnessFactor", m.roughness}}}};
        if (m.blend)
            material["alphaMode"] = "BLEND";
        materials_.push_back(std::move(material));
        return static_cast<int>(materials_.size()) - 1;
    }

    // Adds a mesh, and a node that shows it, as a child of the root.
    void AddPart(const std::string& node_name, const std::string& mesh_name, const MeshData& mesh, int material)
    {
        // These start beyond the range so that the first vertex sets both. glTF requires the
        // bounds on positions, and an empty mesh would leave them inverted.
        V3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
        V3 hi = lo * -1.0f;
        for (const V3& p : mesh.positions()) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        const int position = AddAccessor(mesh.positions().data(), mesh.positions().size() * sizeof(V3),
                                         mesh.positions().size(), "VEC3", 5126, 34962);
        accessors_[static_cast<std::size_t>(position)]["min"] = {lo.x, lo.y, lo.z};
        accessors_[static_cast<std::size_t>(position)]["max"] = {hi.x, hi.y, hi.z};
        const int normal = AddAccessor(mesh.normals().data(), mesh.normals().size() * sizeof(V3), mesh.normals().size(),
                                       "VEC3", 5126, 34962);
        const int index = AddAccessor(mesh.indices().data(), mesh.indices().size() * sizeof(std::uint32_t),
                                      mesh.indices().size(), "SCALAR", 5125, 34963);
        meshes_.push_back({{"name", mesh_name},
                           {"primitives",
                            {{{"attributes", {{"POSITION", position}, {"NORMAL", normal}}},
                              {"indices", index},
                              {"material", material},
                              {"mode", 4}}}}});
        nodes_.push_back({{"name", node_name}, {"mesh", static_cast<int>(meshes_.size()) - 1}});
    }

    std::vector<unsigned char> Finish(const std::string& root_name)
    {
        nlohmann::json children = nlohmann::json::array();
        // Part i is node i + 1, since the root takes place 0.
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            children.push_back(i + 1);
        nlohmann::json nodes = nlohmann::json::array();
        nodes.push_back({{"name", root_name}, {"children", children}});
        for (auto& node : nodes_)
            nodes.push_back(node);
        const nlohmann::json gltf = {
            {"asset", {{"version", "2.0"}, {"generator", "velmoro-catalogue"}}},
            {"scene", 0},
            {"scenes", {{{"name", root_name}, {"nodes", {0}}}}},
            {"nodes", nodes},
            {"meshes", meshes_},
            {"materials", materials_},
            {"accessors", accessors_},
            {"bufferViews", views_},
            {"buffers", {{{"byteLength", binary_.size()}}}},
        };
        std::string json = gltf.dump();
        // Chunks must end on a multiple of four bytes: a JSON text of 1001 bytes gets three
        // spaces, which a parser skips, and the data is filled up with zeros.
        while (json.size() % 4 != 0)
            json += ' ';
        while (binary_.size() % 4 != 0)
            binary_.push_back(0);

        std::vector<unsigned char> out;
        auto put32 = [&](std::uint32_t v) {
            // Lowest byte first, as the format wants, whatever the machine's own order.
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        // A 12-byte header, then an 8-byte header before each chunk: 1004 bytes of JSON and 2000
        // of data make 3032. It must be taken after the padding.
        const auto total = static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + binary_.size());
        put32(0x46546C67); // "glTF"
        put32(2);
        put32(total);
        put32(static_cast<std::uint32_t>(json.size()));
        put32(0x4E4F534A); // "JSON"
        out.insert(out.end(), json.begin(), json.end());
        put32(static_cast<std::uint32_t>(binary_.size()));
        put32(0x004E4942); // "BIN\0"
        out.insert(out.end(), binary_.begin(), binary_.end());
        return out;
    }

private:
    int AddAccessor(const void* data, std::size_t bytes, std::size_t count, const char* type, int component, int target)
    {
        while (binary_.size() % 4 != 0)
            binary_.push_back(0);
        const std::size_t offset = binary_.size();
        binary_.resize(offset + bytes);
        std::memcpy(binary_.data() + offset, data, bytes);
        views_.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}, {"target", target}});
        accessors_.push_back({{"bufferView", static_cast<int>(views_.size()) - 1},
                              {"componentType", component},
                              {"count", count},
                              {"type", type}});
        return static_cast<int>(accessors_.size()) - 1;
    }

    std::vector<unsigned char> binary_;
    nlohmann::json views_ = nlohmann::json::array();
    nlohmann::json accessors_ = nlohmann::json::array();
    nlohmann::json meshes_ = nlohmann::json::array();
    nlohmann::json materials_ = nlohmann::json::array();
    std::vector<nlohmann::json> nodes_;
};

} // namespace

std::vector<unsigned char> ModelMaker::Glb(const WatchDesign& d)
{
    // `case_mm` is a diameter in millimetres, so 40 gives a radius of 0.02 m.
    const float radius = static_cast<float>(d.case_mm) * 0.0005f; // metres
    const bool square = d.shape == CaseShape::Square;
    const float height = d.bezel ? 0.013f : 0.011f;
    const float bottom = -height * 0.5f;
    const float top = height * 0.5f;
    const float bezel_inner = radius * (d.bezel ? 0.76f : 0.88f);
    const float dial_y = top - 0.0025f;
    const float strap_width = radius * 2 * 0.52f;

    // Gives the same number of points whatever the radius, 32 or 64, as `Ring` requires of its two
    // outlines.
    auto outline = [&](float r) { return square ? RoundedSquare(r, r * 0.28f, 8) : Circle(r, 64); };

    GlbWriter glb;
    const int metal = glb.AddMaterial(
        MaterialOf("CaseMetal", d.case_color, d.case_metallic ? 1.0f : 0.0f, d.case_metallic ? 0.25f : 0.15f));
    const int dial = glb.AddMaterial(MaterialOf("Dial", d.dial_color, 0.1f, 0.45f));
    const int hands = glb.AddMaterial(MaterialOf("Hands", d.hand_color, 0.8f, 0.3f));
    const int seconds = glb.AddMaterial(MaterialOf("Seconds", d.accent_color, 0.3f, 0.4f));
    // The ring is made with or without `d.bezel`. Without it the ring is a narrow rim in the case
    // colour; with it, wider and dark.
    Material bezel_material = MaterialOf("Bezel", d.case_color, d.case_metallic ? 1.0f : 0.0f, 0.2f);
    if (d.bezel)
        bezel_material = MaterialOf("Bezel", Rgb{22, 24, 28}, 0.2f, 0.3f);
    const int bezel = glb.AddMaterial(bezel_material);
    const int strap = d.strap == StrapKind::Bracelet
        ? metal
        : glb.AddMaterial(MaterialOf("Strap", d.strap_color, 0.0f, d.strap == StrapKind::Rubber ? 0.9f : 0.7f));
    Material shadow{"Shadow", 0, 0, 0, 0.45f, 0, 1, true};
    const int shadow_material = glb.AddMaterial(shadow);

    // Case with its four lugs.
    MeshData case_mesh;
    // The case body stops under the dial; the bezel ring rises around the dial to the top.
    const float case_top = top - 0.0035f;
    case_mesh.Prism(outline(radius), bottom, case_top, !square);
    for (float sx : {-1.0f, 1.0f}) {
        for (float sz : {-1.0f, 1.0f}) {
            // The block reaches from 0.80 to 1.24 radii along the strap, so it runs into the case
            // body instead of merely touching it.
            const P2 lug{sx * strap_width * 0.5f * 1.1f, sz * radius * 1.02f};
            case_mesh.Prism(Rect(lug, radius * 0.09f, radius * 0.22f), bottom + 0.002f, top - 0.004f, false);
        }
    }

    MeshData bezel_mesh;
    bezel_mesh.Ring(outline(radius * 0.99f), outline(bezel_inner), case_top, top);

    MeshData dial_mesh;
    dial_mesh.Prism(outline(bezel_inner), case_top, dial_y, !square);

    MeshData markers;
    for (int h = 0; h < 12; ++h) {
        const bool major = h % 3 == 0;
        // Remembered so that only the new marker is turned; from 0, the earlier ones would turn
        // again with each pass.
        const std::size_t from = markers.VertexCount();
        const float len = bezel_inner * (major ? 0.2f : 0.14f);
        // The outer ends all lie at 0.9 of `bezel_inner`, and a longer marker reaches further in:
        // at 15.2 mm a major one runs from 10.64 to 13.68 mm.
        markers.Prism(Rect({0, bezel_inner * 0.9f - len * 0.5f}, major ? 0.0008f : 0.0005f, len * 0.5f), dial_y,
                      dial_y + 0.0004f, false);
        markers.TurnFrom(from, static_cast<float>(h) / 12.0f * 2 * kPi, {});
    }

    auto hand = [&](MeshData& mesh, float angle, float length, float tail, float base, float tip, float y) {
        const std::size_t from = mesh.VertexCount();
        mesh.Prism(HandOutline(length, tail, base, tip), y, y + 0.0003f, false);
        mesh.TurnFrom(from, angle, {});
    };
    MeshData hour_hand, minute_hand, second_hand;
    // The hands show 10:10 and 40 seconds: 305, 60 and 240 degrees. Each is 0.3 mm thick and they
    // are stacked 0.1 mm apart, at 0.5 to 0.8, 0.9 to 1.2 and 1.3 to 1.6 mm above the dial, clear
    // of the 0.4 mm markers.
    hand(hour_hand, (10.0f + 10.0f / 60.0f) / 12.0f * 2 * kPi, bezel_inner * 0.5f, bezel_inner * 0.08f, 0.0011f,
         0.0006f, dial_y + 0.0005f);
    hand(minute_hand, 10.0f / 60.0f * 2 * kPi, bezel_inner * 0.8f, bezel_inner * 0.08f, 0.0008f, 0.0004f,
         dial_y + 0.0009f);
    hand(second_hand, 40.0f / 60.0f * 2 * kPi, bezel_inner * 0.86f, bezel_inner * 0.2f, 0.00025f, 0.0002f,
         dial_y + 0.0013f);
    // The hub runs through all three hands, from 0.5 to 1.7 mm above the dial, still below the rim
    // at 2.5 mm. Being round and centred, it needs no turn.
    second_hand.Prism(Circle(0.0012f, 24), dial_y + 0.0005f, dial_y + 0.0017f, true);

    MeshData crown;
    const std::size_t crown_from = crown.VertexCount();
    // Built upright, then tipped over to 3 o'clock. It starts at 0.98 of the radius so that it
    // sinks a little into the case.
    crown.Prism(Circle(0.0022f, 24), 0, 0.0028f, true);
    crown.LayAlongXFrom(crown_from, {radius * 0.98f, 0, 0});

    MeshData strap_top, strap_bottom;
    const float strap_thickness = d.strap == StrapKind::Bracelet ? 0.0038f : 0.003f;
    Strap(strap_top, radius * 0.95f, strap_width, strap_thickness, 0.075f, -1);
    Strap(strap_bottom, radius * 0.95f, strap_width, strap_thickness, 0.085f, 1);

    // The shadow catcher lies just under the lowest point of the straps.
    float lowest = bottom;
    for (const MeshData* mesh : {&strap_top, &strap_bottom}) {
        for (const V3& p : mesh->positions())
            lowest = std::min(lowest, p.y);
    }
    MeshData plane;
    const float y = lowest - 0.0005f;
    // Reaches 0.12 m towards 6 but 0.11 m towards 12, as the lower strap is 10 mm longer.
    plane.FlatQuad({-0.06f, y, -0.11f}, {0.06f, y, -0.11f}, {0.06f, y, 0.12f}, {-0.06f, y, 0.12f}, {0, 1, 0});

    glb.AddPart("TransparentObject", "ShadowPlane", plane, shadow_material);
    glb.AddPart("Case", "Case", case_mesh, metal);
    glb.AddPart("Bezel", "Bezel", bezel_mesh, bezel);
    glb.AddPart("Dial", "Dial", dial_mesh, dial);
    glb.AddPart("HourMarkers", "HourMarkers", markers, hands);
    glb.AddPart("HourHand", "HourHand", hour_hand, hands);
    glb.AddPart("MinuteHand", "MinuteHand", minute_hand, hands);
    glb.AddPart("SecondHand", "SecondHand", second_hand, seconds);
    glb.AddPart("Crown", "Crown", crown, metal);
    glb.AddPart("StrapTop", "StrapTop", strap_top, strap);
    glb.AddPart("StrapBottom", "StrapBottom", strap_bottom, strap);
    return glb.Finish("Watch");
}

} // namespace catalogue
