#include "server/ModelMaker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <string_view>

#include "server/PictureMaker.h"

namespace catalogue {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kMm = 0.001f; // the model is in metres
constexpr int kFaceTexture = 1024; // pixels across the face's texture
constexpr int kStrapTexture = 256; // pixels across a strap's tile
constexpr float kStrapSpan = 0.1f; // metres of strap for one unit of its texture coordinate t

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

// A point of the dial plane: u towards +X (3 o'clock), v towards -Z (12 o'clock).
struct P2 {
    float u = 0, v = 0;
};

struct Vertex {
    V3 p, n;
    float s = 0, t = 0; // texture coordinates
};

// An indexed triangle mesh whose vertices are shared by the faces around them; a vertex is
// doubled only where the surface creases or its texture coordinates jump.
class Mesh {
public:
    std::uint32_t Add(V3 p, V3 n, float s = 0, float t = 0)
    {
        vertices_.push_back({p, Normalised(n), s, t});
        return static_cast<std::uint32_t>(vertices_.size() - 1);
    }
    // A triangle wound so that its face points the way its vertices' normals do.
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        const Vertex &va = vertices_[a], &vb = vertices_[b], &vc = vertices_[c];
        const V3 face = Cross(vb.p - va.p, vc.p - va.p);
        if (Dot(face, face) < 1e-24f)
            return; // no area: nothing to draw, and optimisers drop it anyway
        if (Dot(face, va.n + vb.n + vc.n) < 0)
            std::swap(b, c);
        indices_.insert(indices_.end(), {a, b, c});
    }
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
    {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // Rows of vertices joined into quads, row j to row j + 1, column i to i + 1.
    void Grid(const std::vector<std::vector<std::uint32_t>>& rows)
    {
        for (std::size_t j = 0; j + 1 < rows.size(); ++j)
            for (std::size_t i = 0; i + 1 < rows[j].size(); ++i)
                Quad(rows[j][i], rows[j][i + 1], rows[j + 1][i + 1], rows[j + 1][i]);
    }
    // A fan from one new centre vertex to a closed row.
    void Fan(V3 centre, V3 normal, float s, float t, const std::vector<std::uint32_t>& row)
    {
        const std::uint32_t c = Add(centre, normal, s, t);
        for (std::size_t i = 0; i + 1 < row.size(); ++i)
            Triangle(c, row[i], row[i + 1]);
    }

    // Moves the vertices from `from` on: positions by `move`, normals by `turn`.
    void Map(std::size_t from, const std::function<V3(V3)>& move, const std::function<V3(V3)>& turn)
    {
        for (std::size_t i = from; i < vertices_.size(); ++i) {
            vertices_[i].p = move(vertices_[i].p);
            vertices_[i].n = Normalised(turn(vertices_[i].n));
        }
    }
    // Turns what was added from `from` on about +Y by `angle` (clockwise seen from above, as a
    // clock's hand turns), then moves it by `offset`.
    void TurnFrom(std::size_t from, float angle, V3 offset = {})
    {
        const float c = std::cos(angle), s = std::sin(angle);
        auto turn = [=](V3 p) { return V3{p.x * c - p.z * s, p.y, p.x * s + p.z * c}; };
        Map(
            from, [=](V3 p) { return turn(p) + offset; }, turn);
    }
    // Texture coordinates from above: the square [-half, half] of the dial plane fills the
    // texture, 12 o'clock at its top.
    void PlanarFrom(std::size_t from, float half)
    {
        for (std::size_t i = from; i < vertices_.size(); ++i) {
            vertices_[i].s = 0.5f + vertices_[i].p.x / (2 * half);
            vertices_[i].t = 0.5f + vertices_[i].p.z / (2 * half);
        }
    }

    // Texture coordinates from each vertex's position, for the vertices from `from` on.
    void UvFrom(std::size_t from, const std::function<std::pair<float, float>(V3)>& uv)
    {
        for (std::size_t i = from; i < vertices_.size(); ++i)
            std::tie(vertices_[i].s, vertices_[i].t) = uv(vertices_[i].p);
    }

    std::size_t VertexCount() const { return vertices_.size(); }
    std::size_t TriangleCount() const { return indices_.size() / 3; }
    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    bool empty() const { return indices_.empty(); }

private:
    std::vector<Vertex> vertices_;
    std::vector<std::uint32_t> indices_;
};

// A closed outline in the dial plane with its outward normals; the last point repeats the
// first so that texture coordinates can run round it without a jump.
struct Shape {
    std::vector<P2> points;
    std::vector<P2> normals;
};

// Normals of a closed polyline, from its neighbours on either side.
Shape Closed(std::vector<P2> points)
{
    Shape shape;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const P2 a = points[(i + n - 1) % n], b = points[(i + 1) % n];
        // Counter-clockwise outlines (seen with v up) have their outside on the right.
        P2 normal{b.v - a.v, -(b.u - a.u)};
        const float len = std::hypot(normal.u, normal.v);
        shape.normals.push_back({normal.u / len, normal.v / len});
    }
    shape.points = std::move(points);
    shape.points.push_back(shape.points.front());
    shape.normals.push_back(shape.normals.front());
    return shape;
}

Shape Circle(int segments)
{
    std::vector<P2> points;
    for (int i = 0; i < segments; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        points.push_back({std::cos(a), std::sin(a)});
    }
    return Closed(points);
}

// A rectangle of half sizes `hu` x `hv` whose corners are rounded by `corner` (less than
// either half size), `per_corner` points a corner, with exact normals.
Shape RoundedRect(float hu, float hv, float corner, int per_corner)
{
    corner = std::min({corner, hu * 0.98f, hv * 0.98f});
    Shape shape;
    const P2 centres[] = {{hu - corner, hv - corner},
                          {-(hu - corner), hv - corner},
                          {-(hu - corner), -(hv - corner)},
                          {hu - corner, -(hv - corner)}};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < per_corner; ++i) {
            const float a =
                kPi * 0.5f * (static_cast<float>(k) + static_cast<float>(i) / static_cast<float>(per_corner - 1));
            const P2 n{std::cos(a), std::sin(a)};
            shape.points.push_back({centres[k].u + n.u * corner, centres[k].v + n.v * corner});
            shape.normals.push_back(n);
        }
    }
    shape.points.push_back(shape.points.front());
    shape.normals.push_back(shape.normals.front());
    return shape;
}

// A square of half size 1 with corners of `corner` radius.
Shape RoundedSquare(float corner, int per_corner) { return RoundedRect(1, 1, corner, per_corner); }

// One point of a profile swept round a shape: the shape scaled by `r` (metres) at height `y`.
// A crease point ends one smooth stretch and starts the next.
struct ProfilePoint {
    float r = 0, y = 0;
    bool crease = false;
};

// Sweeps `profile` round `shape`. The profile runs so that the outside is on its right as it
// goes (bottom before top on an outer wall, outside before inside across a top). A profile end
// at r = 0 closes with a fan. Texture coordinates run round the shape and along the profile.
void Sweep(Mesh& mesh, const Shape& shape, const std::vector<ProfilePoint>& profile)
{
    const std::size_t m = profile.size();
    std::vector<P2> seg; // (radial, up) normal of each stretch k -> k + 1
    std::vector<float> along{0};
    for (std::size_t k = 0; k + 1 < m; ++k) {
        const float dr = profile[k + 1].r - profile[k].r, dy = profile[k + 1].y - profile[k].y;
        const float len = std::hypot(dr, dy);
        seg.push_back({dy / len, -dr / len});
        along.push_back(along.back() + len);
    }
    auto ring = [&](std::size_t k, P2 normal) {
        std::vector<std::uint32_t> row;
        const std::size_t n = shape.points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const P2 p = shape.points[i], sn = shape.normals[i];
            const V3 pos{p.u * profile[k].r, profile[k].y, -p.v * profile[k].r};
            const V3 nrm{sn.u * normal.u, normal.v, -sn.v * normal.u};
            row.push_back(mesh.Add(pos, nrm, static_cast<float>(i) / static_cast<float>(n - 1),
                                   along[k] / std::max(along.back(), 1e-9f)));
        }
        return row;
    };
    auto blend = [](P2 a, P2 b) {
        const float len = std::hypot(a.u + b.u, a.v + b.v);
        return len > 1e-6f ? P2{(a.u + b.u) / len, (a.v + b.v) / len} : a;
    };
    // A fan at the axis point `c`, onto profile point `k` seen with the stretch's normal `n`.
    auto fan = [&](std::size_t c, std::size_t k, P2 n) {
        mesh.Fan({0, profile[c].y, 0}, {0, n.v >= 0 ? 1.0f : -1.0f, 0}, 0.5f, c == 0 ? 0.0f : 1.0f, ring(k, n));
    };
    std::vector<std::vector<std::uint32_t>> stretch;
    for (std::size_t k = 0; k < m; ++k) {
        if (profile[k].r <= 0)
            continue;
        const bool starts = k == 0 || profile[k - 1].r <= 0;
        const bool ends = k + 1 == m || profile[k + 1].r <= 0;
        if (k > 0 && profile[k - 1].r <= 0)
            fan(k - 1, k, seg[k - 1]);
        if (k + 1 < m && profile[k + 1].r <= 0)
            fan(k + 1, k, seg[k]);
        if (starts && ends)
            continue;
        if (starts) {
            stretch = {ring(k, seg[k])};
        } else if (ends) {
            stretch.push_back(ring(k, seg[k - 1]));
            mesh.Grid(stretch);
            stretch.clear();
        } else if (profile[k].crease) {
            stretch.push_back(ring(k, seg[k - 1]));
            mesh.Grid(stretch);
            stretch = {ring(k, seg[k])};
        } else {
            stretch.push_back(ring(k, blend(seg[k - 1], seg[k])));
        }
    }
}

// A frame along a path: where it is, the way across (to +X for straps and lugs) and up.
struct Frame {
    V3 centre, across, up, forward;
};

// A bar whose cross-section (a rounded rectangle, `half_w` across by `half_t` up) moves along
// `path`, with flat ends. Texture coordinates: s across the bar from 0 to 1, t along it, 1 for
// every `t_span` metres.
struct Station {
    Frame frame;
    float half_w, half_t, corner;
};
void Bar(Mesh& mesh, const std::vector<Station>& path, int per_corner, float t_span)
{
    std::vector<float> along{0};
    for (std::size_t k = 1; k < path.size(); ++k) {
        const V3 d = path[k].frame.centre - path[k - 1].frame.centre;
        along.push_back(along.back() + std::sqrt(Dot(d, d)));
    }
    std::vector<std::vector<std::uint32_t>> rows;
    for (std::size_t k = 0; k < path.size(); ++k) {
        const Station& st = path[k];
        const float corner = std::min({st.corner, st.half_w, st.half_t});
        const Shape section = RoundedRect(st.half_w, st.half_t, corner, per_corner);
        std::vector<std::uint32_t> row;
        for (std::size_t i = 0; i < section.points.size(); ++i) {
            const P2 p = section.points[i], n = section.normals[i];
            const V3 pos = st.frame.centre + st.frame.across * p.u + st.frame.up * p.v;
            const V3 nrm = st.frame.across * n.u + st.frame.up * n.v;
            const float s = 0.5f + p.u / (2 * std::max(st.half_w, 1e-6f));
            row.push_back(mesh.Add(pos, nrm, s, along[k] / t_span));
        }
        rows.push_back(std::move(row));
    }
    mesh.Grid(rows);
    // Flat ends, with their own vertices so their edges stay crisp.
    for (bool start : {true, false}) {
        const Station& st = start ? path.front() : path.back();
        const float corner = std::min({st.corner, st.half_w, st.half_t});
        const Shape section = RoundedRect(st.half_w, st.half_t, corner, per_corner);
        const V3 out = st.frame.forward * (start ? -1.0f : 1.0f);
        std::vector<std::uint32_t> row;
        for (const P2& p : section.points) {
            row.push_back(mesh.Add(st.frame.centre + st.frame.across * p.u + st.frame.up * p.v, out,
                                   0.5f + p.u / (2 * std::max(st.half_w, 1e-6f)),
                                   start ? 0.0f : along.back() / t_span));
        }
        mesh.Fan(st.frame.centre, out, 0.5f, start ? 0.0f : along.back() / t_span, row);
    }
}

// A flat blade lying on the dial with a ridge along its middle: hands and applied indices.
// `stations` give (distance from the centre towards 12, half width); the blade is built
// pointing to 12 and turned into place by the caller.
void Blade(Mesh& mesh, const std::vector<P2>& stations, float y0, float edge, float ridge)
{
    std::vector<std::uint32_t> left_top, left_ridge, right_ridge, right_top, left_low, right_low;
    for (std::size_t k = 0; k < stations.size(); ++k) {
        const float v = stations[k].u, w = stations[k].v;
        const float next = stations[std::min(k + 1, stations.size() - 1)].u;
        (void)next;
        // Each facet slopes from its edge up to the ridge.
        const V3 left_n = Normalised({-(ridge - edge), w, 0});
        const V3 right_n = Normalised({ridge - edge, w, 0});
        left_top.push_back(mesh.Add({-w, y0 + edge, -v}, left_n));
        left_ridge.push_back(mesh.Add({0, y0 + ridge, -v}, left_n));
        right_ridge.push_back(mesh.Add({0, y0 + ridge, -v}, right_n));
        right_top.push_back(mesh.Add({w, y0 + edge, -v}, right_n));
        left_low.push_back(mesh.Add({-w, y0, -v}, {-1, 0, 0}));
        right_low.push_back(mesh.Add({w, y0, -v}, {1, 0, 0}));
    }
    mesh.Grid({left_top, left_ridge});
    mesh.Grid({right_ridge, right_top});
    // Side walls, each with vertices of its own.
    std::vector<std::uint32_t> left_wall, right_wall;
    for (std::size_t k = 0; k < stations.size(); ++k) {
        const float v = stations[k].u, w = stations[k].v;
        left_wall.push_back(mesh.Add({-w, y0 + edge, -v}, {-1, 0, 0}));
        right_wall.push_back(mesh.Add({w, y0 + edge, -v}, {1, 0, 0}));
    }
    mesh.Grid({left_low, left_wall});
    mesh.Grid({right_wall, right_low});
    // The two ends, closed where they have any width.
    for (std::size_t k : {std::size_t{0}, stations.size() - 1}) {
        const float v = stations[k].u, w = stations[k].v;
        if (w < 1e-6f)
            continue;
        const V3 out{0, 0, k == 0 ? 1.0f : -1.0f};
        const std::uint32_t a = mesh.Add({-w, y0, -v}, out), b = mesh.Add({w, y0, -v}, out);
        const std::uint32_t c = mesh.Add({w, y0 + edge, -v}, out), d = mesh.Add({0, y0 + ridge, -v}, out);
        const std::uint32_t e = mesh.Add({-w, y0 + edge, -v}, out);
        mesh.Quad(a, b, c, e);
        mesh.Triangle(e, c, d);
    }
}

// glTF colour factors are linear light; the designs' colours are sRGB, as pictures show them.
float Linear(std::uint8_t srgb)
{
    const float c = static_cast<float>(srgb) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
nlohmann::json ColourFactor(Rgb c, float alpha = 1) { return {Linear(c.r), Linear(c.g), Linear(c.b), alpha}; }

nlohmann::json Pbr(nlohmann::json base, float metallic, float roughness)
{
    return {{"baseColorFactor", std::move(base)}, {"metallicFactor", metallic}, {"roughnessFactor", roughness}};
}

// Writes the binary glTF: one buffer, every accessor in a view of its own, positions and
// normals as 16-bit integers (KHR_mesh_quantization) with each part's node scaling them back.
class GlbWriter {
public:
    int AddMaterial(nlohmann::json material)
    {
        if (const auto it = material.find("extensions"); it != material.end())
            for (const auto& [name, value] : it->items())
                used_.insert(name);
        materials_.push_back(std::move(material));
        return static_cast<int>(materials_.size()) - 1;
    }
    // A PNG picture kept in the buffer; returns its texture, drawn with mipmaps and repeated.
    int AddTexture(const std::vector<unsigned char>& png)
    {
        const int view = AddView(png.data(), png.size(), -1, 0);
        images_.push_back({{"bufferView", view}, {"mimeType", "image/png"}});
        textures_.push_back({{"sampler", 0}, {"source", static_cast<int>(images_.size()) - 1}});
        return static_cast<int>(textures_.size()) - 1;
    }
    void Use(const std::string& extension) { used_.insert(extension); }

    // Adds a mesh of one primitive and the node that shows it, under `parent` (-1: the root).
    // Returns the node.
    int AddPart(const std::string& node_name, const std::string& mesh_name, const Mesh& mesh, int material,
                int parent = -1)
    {
        V3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
        V3 hi = lo * -1.0f;
        for (const Vertex& v : mesh.vertices()) {
            lo = {std::min(lo.x, v.p.x), std::min(lo.y, v.p.y), std::min(lo.z, v.p.z)};
            hi = {std::max(hi.x, v.p.x), std::max(hi.y, v.p.y), std::max(hi.z, v.p.z)};
        }
        const V3 centre = (lo + hi) * 0.5f;
        const float half = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1e-6f}) * 0.5f;

        const std::size_t count = mesh.vertices().size();
        std::vector<std::int16_t> positions(count * 4, 0), normals(count * 4, 0);
        std::vector<std::uint16_t> uvs(count * 2, 0);
        std::int16_t qlo[3] = {32767, 32767, 32767}, qhi[3] = {-32767, -32767, -32767};
        auto snorm = [](float v) {
            return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        };
        for (std::size_t i = 0; i < count; ++i) {
            const Vertex& v = mesh.vertices()[i];
            const float q[3] = {(v.p.x - centre.x) / half, (v.p.y - centre.y) / half, (v.p.z - centre.z) / half};
            for (int c = 0; c < 3; ++c) {
                positions[i * 4 + static_cast<std::size_t>(c)] = snorm(q[c]);
                qlo[c] = std::min(qlo[c], positions[i * 4 + static_cast<std::size_t>(c)]);
                qhi[c] = std::max(qhi[c], positions[i * 4 + static_cast<std::size_t>(c)]);
            }
            normals[i * 4] = snorm(v.n.x);
            normals[i * 4 + 1] = snorm(v.n.y);
            normals[i * 4 + 2] = snorm(v.n.z);
            uvs[i * 2] = static_cast<std::uint16_t>(std::lround(std::clamp(v.s, 0.0f, 1.0f) * 65535.0f));
            uvs[i * 2 + 1] = static_cast<std::uint16_t>(std::lround(std::clamp(v.t, 0.0f, 1.0f) * 65535.0f));
        }
        nlohmann::json attributes;
        attributes["POSITION"] =
            AddAccessor(AddView(positions.data(), positions.size() * 2, 34962, 8), 5122, count, "VEC3", true);
        accessors_.back()["min"] = {qlo[0], qlo[1], qlo[2]};
        accessors_.back()["max"] = {qhi[0], qhi[1], qhi[2]};
        attributes["NORMAL"] =
            AddAccessor(AddView(normals.data(), normals.size() * 2, 34962, 8), 5122, count, "VEC3", true);
        attributes["TEXCOORD_0"] =
            AddAccessor(AddView(uvs.data(), uvs.size() * 2, 34962, 4), 5123, count, "VEC2", true);
        int index = 0;
        if (count <= 65535) {
            std::vector<std::uint16_t> narrow(mesh.indices().begin(), mesh.indices().end());
            index = AddAccessor(AddView(narrow.data(), narrow.size() * 2, 34963, 0), 5123, narrow.size(), "SCALAR");
        } else {
            index = AddAccessor(AddView(mesh.indices().data(), mesh.indices().size() * 4, 34963, 0), 5125,
                                mesh.indices().size(), "SCALAR");
        }
        meshes_.push_back(
            {{"name", mesh_name},
             {"primitives", {{{"attributes", attributes}, {"indices", index}, {"material", material}, {"mode", 4}}}}});
        // The node scales the integers back to metres. A part under another part undoes its
        // holder's scaling, so it keeps its own size and place.
        V3 at = centre;
        float scale = half;
        if (parent >= 0) {
            const Placement& holder = placements_[static_cast<std::size_t>(parent)];
            at = (centre - holder.centre) * (1.0f / holder.half);
            scale = half / holder.half;
        }
        nodes_.push_back({{"name", node_name},
                          {"mesh", static_cast<int>(meshes_.size()) - 1},
                          {"translation", {at.x, at.y, at.z}},
                          {"scale", {scale, scale, scale}}});
        parents_.push_back(parent);
        placements_.push_back({centre, half});
        triangles_ += mesh.TriangleCount();
        return static_cast<int>(nodes_.size()) - 1;
    }

    std::vector<unsigned char> Finish(const std::string& root_name)
    {
        // Node 0 is the root; part i is node i + 1.
        nlohmann::json nodes = nlohmann::json::array();
        nodes.push_back({{"name", root_name}, {"children", nlohmann::json::array()}});
        for (auto& node : nodes_)
            nodes.push_back(node);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            nlohmann::json& parent = nodes[static_cast<std::size_t>(parents_[i] + 1)];
            parent["children"].push_back(i + 1);
        }
        nlohmann::json gltf = {
            {"asset", {{"version", "2.0"}, {"generator", "velmoro-catalogue"}}},
            {"scene", 0},
            {"scenes", {{{"name", root_name}, {"nodes", {0}}}}},
            {"nodes", nodes},
            {"meshes", meshes_},
            {"materials", materials_},
            {"accessors", accessors_},
            {"bufferViews", views_},
            {"buffers", {{{"byteLength", binary_.size()}}}},
            {"extensionsRequired", {"KHR_mesh_quantization"}},
        };
        used_.insert("KHR_mesh_quantization");
        gltf["extensionsUsed"] = nlohmann::json(std::vector<std::string>(used_.begin(), used_.end()));
        if (!images_.empty()) {
            gltf["images"] = images_;
            gltf["textures"] = textures_;
            gltf["samplers"] = {{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}};
        }
        std::string json = gltf.dump();
        while (json.size() % 4 != 0)
            json += ' ';
        while (binary_.size() % 4 != 0)
            binary_.push_back(0);

        std::vector<unsigned char> out;
        auto put32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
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

    std::size_t triangles() const { return triangles_; }

private:
    int AddView(const void* data, std::size_t bytes, int target, int stride)
    {
        while (binary_.size() % 4 != 0)
            binary_.push_back(0);
        const std::size_t offset = binary_.size();
        binary_.resize(offset + bytes);
        std::memcpy(binary_.data() + offset, data, bytes);
        nlohmann::json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
        if (target > 0)
            view["target"] = target;
        if (stride > 0)
            view["byteStride"] = stride;
        views_.push_back(std::move(view));
        return static_cast<int>(views_.size()) - 1;
    }
    int AddAccessor(int view, int component, std::size_t count, const char* type, bool normalized = false)
    {
        nlohmann::json accessor = {
            {"bufferView", view}, {"componentType", component}, {"count", count}, {"type", type}};
        if (normalized)
            accessor["normalized"] = true;
        accessors_.push_back(std::move(accessor));
        return static_cast<int>(accessors_.size()) - 1;
    }

    std::vector<unsigned char> binary_;
    nlohmann::json views_ = nlohmann::json::array();
    nlohmann::json accessors_ = nlohmann::json::array();
    nlohmann::json meshes_ = nlohmann::json::array();
    nlohmann::json materials_ = nlohmann::json::array();
    nlohmann::json images_ = nlohmann::json::array();
    nlohmann::json textures_ = nlohmann::json::array();
    std::vector<nlohmann::json> nodes_;
    std::vector<int> parents_;
    struct Placement {
        V3 centre;
        float half;
    };
    std::vector<Placement> placements_; // of each part's node, in metres
    std::set<std::string> used_;
    std::size_t triangles_ = 0;
};

// Where a strap runs: it leaves the case at `start` from its centre, level, and droops as it
// goes, `side` -1 towards 12 and +1 towards 6. Frames every `step` metres up to `length`.
std::vector<Frame> StrapPath(float start, float y, float length, float side, int steps)
{
    std::vector<Frame> path;
    V3 p{0, y, side * start};
    const float step = length / static_cast<float>(steps);
    for (int k = 0; k <= steps; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(steps);
        const float droop = -0.55f * t * t; // below level, in radians
        const V3 forward{0, std::sin(droop), side * std::cos(droop)};
        const V3 across{1, 0, 0};
        V3 up = Normalised(Cross(forward, across));
        if (up.y < 0)
            up = up * -1.0f;
        path.push_back({p, across, up, forward});
        p = p + forward * step;
    }
    return path;
}

// Everything of one design's geometry, in metres, shared by the parts that must meet.
struct Dimensions {
    float radius; // half the case's width
    float bottom, top; // the case back and the bezel's top
    float case_top; // where the middle case ends and the bezel sits
    float dial_y;
    float dial_r;
    float crystal_bottom, crystal_top, crystal_r;
    float strap_half;
};

Dimensions DimensionsOf(const WatchDesign& d)
{
    Dimensions m{};
    const FaceLayout layout = LayoutOf(d);
    m.radius = static_cast<float>(d.case_mm) * 0.5f * kMm;
    const float height = (d.bezel ? 13.0f : 11.0f) * kMm;
    m.bottom = -height * 0.5f;
    m.top = height * 0.5f;
    m.case_top = m.top - (d.bezel ? 3.0f : 2.2f) * kMm;
    m.crystal_top = m.top - 0.3f * kMm;
    m.crystal_bottom = m.crystal_top - 0.9f * kMm;
    m.dial_y = m.crystal_bottom - 2.0f * kMm;
    m.dial_r = layout.dial * m.radius;
    m.crystal_r = (d.bezel ? layout.insert_inner - 0.01f : layout.dial + 0.01f) * m.radius;
    m.strap_half = layout.strap_half * m.radius;
    return m;
}

} // namespace

std::vector<unsigned char> ModelMaker::Glb(const WatchDesign& d, std::string_view brand)
{
    const Dimensions m = DimensionsOf(d);
    const FaceLayout layout = LayoutOf(d);
    const float R = m.radius;
    const bool square = d.shape == CaseShape::Square;
    const Shape case_shape = square ? RoundedSquare(layout.corner, 64) : Circle(256);
    const Shape dial_shape = square ? RoundedSquare(0.22f, 64) : Circle(256);

    GlbWriter glb;
    // Materials. Metal of the case, the lugs and the crown: polished; ceramic is glazed.
    const float case_metal = d.case_metallic ? 1.0f : 0.0f;
    nlohmann::json case_material = {
        {"name", "CaseMetal"},
        {"pbrMetallicRoughness", Pbr(ColourFactor(d.case_color), case_metal, d.case_metallic ? 0.18f : 0.3f)}};
    if (!d.case_metallic)
        case_material["extensions"] = {
            {"KHR_materials_clearcoat", {{"clearcoatFactor", 1.0}, {"clearcoatRoughnessFactor", 0.04}}}};
    const int metal = glb.AddMaterial(case_material);
    const int face_texture = glb.AddTexture(PictureMaker::DialTexture(d, brand, kFaceTexture));
    const int dial = glb.AddMaterial(
        {{"name", "Dial"},
         {"pbrMetallicRoughness",
          {{"baseColorFactor", {1, 1, 1, 1}},
           {"baseColorTexture", {{"index", face_texture}}},
           {"metallicFactor", 0.0},
           {"roughnessFactor", 0.42}}},
         // A lacquered dial: a thin clear coat over the print.
         {"extensions",
          {{"KHR_materials_clearcoat", {{"clearcoatFactor", 0.6}, {"clearcoatRoughnessFactor", 0.06}}}}}});
    const int hands =
        glb.AddMaterial({{"name", "Hands"}, {"pbrMetallicRoughness", Pbr(ColourFactor(d.hand_color), 1.0f, 0.22f)}});
    const int seconds = glb.AddMaterial(
        {{"name", "Seconds"}, {"pbrMetallicRoughness", Pbr(ColourFactor(d.accent_color), 0.4f, 0.35f)}});
    const int bezel = glb.AddMaterial(
        {{"name", "Bezel"}, {"pbrMetallicRoughness", Pbr(ColourFactor(d.case_color), case_metal, 0.14f)}});
    // A diver's insert: the face texture's ring, under a glossy coat.
    const int insert = !d.bezel
        ? -1
        : glb.AddMaterial(
              {{"name", "BezelInsert"},
               {"pbrMetallicRoughness",
                {{"baseColorFactor", {1, 1, 1, 1}},
                 {"baseColorTexture", {{"index", face_texture}}},
                 {"metallicFactor", 0.0},
                 {"roughnessFactor", 0.3}}},
               {"extensions",
                {{"KHR_materials_clearcoat", {{"clearcoatFactor", 1.0}, {"clearcoatRoughnessFactor", 0.03}}}}}});
    int strap = metal;
    if (d.strap == StrapKind::Bracelet) {
        // Brushed links: the grain runs along the bracelet.
        strap = glb.AddMaterial(
            {{"name", "Bracelet"},
             {"pbrMetallicRoughness", Pbr(ColourFactor(d.case_color), case_metal, 0.3f)},
             {"extensions",
              {{"KHR_materials_anisotropy", {{"anisotropyStrength", 0.4}, {"anisotropyRotation", kPi * 0.5f}}}}}});
    } else {
        const bool leather = d.strap == StrapKind::Leather;
        const int relief = glb.AddTexture(PictureMaker::StrapRelief(d, kStrapTexture, kStrapTexture));
        // A tile is as long as the strap is wide; texture coordinates count one for every
        // kStrapSpan metres along the strap.
        const float tiles = kStrapSpan / (2 * LayoutOf(d).strap_half * static_cast<float>(d.case_mm) * 0.5f * kMm);
        const nlohmann::json tiled = {{"KHR_texture_transform", {{"scale", {1.0, tiles}}}}};
        glb.Use("KHR_texture_transform");
        nlohmann::json pbr = {{"baseColorFactor", leather ? nlohmann::json{1, 1, 1, 1} : ColourFactor(d.strap_color)},
                              {"metallicFactor", 0.0},
                              {"roughnessFactor", leather ? 0.55 : 0.72}};
        if (leather)
            pbr["baseColorTexture"] = {
                {"index", glb.AddTexture(PictureMaker::StrapColour(d, kStrapTexture, kStrapTexture))},
                {"extensions", tiled}};
        strap =
            glb.AddMaterial({{"name", leather ? "Leather" : "Rubber"},
                             {"pbrMetallicRoughness", pbr},
                             {"normalTexture", {{"index", relief}, {"scale", 1.0}, {"extensions", tiled}}},
                             {"extensions", {{"KHR_materials_specular", {{"specularFactor", leather ? 0.6 : 0.4}}}}}});
    }
    // The shadow catcher: the app draws it as a shadow in AR; any other viewer draws nothing.
    const int shadow = glb.AddMaterial({{"name", "Shadow"},
                                        {"pbrMetallicRoughness", Pbr({0, 0, 0, 0}, 0, 1)},
                                        {"alphaMode", "BLEND"},
                                        {"extensions", {{"KHR_materials_unlit", nlohmann::json::object()}}}});

    // The case: a stepped back, a rounded middle and a polished chamfer under the bezel.
    Mesh case_mesh;
    {
        const float b = m.bottom, t = m.case_top;
        Sweep(case_mesh, case_shape,
              {{0, b},
               {0.62f * R, b, true},
               {0.70f * R, b + 0.5f * kMm, true},
               {0.88f * R, b + 0.9f * kMm},
               {0.965f * R, b + 1.6f * kMm},
               {R, b + 2.8f * kMm, true},
               {R, t - 0.9f * kMm, true},
               {0.985f * R, t - 0.3f * kMm},
               {0.955f * R, t, true},
               {0.88f * R, t}});
        // Four lugs leave the middle case and bend down to the straps' bars. They start under
        // the bezel's ring: a square dial reaches far into the corners, where a lug starting
        // further in would stand through it.
        for (float sx : {-1.0f, 1.0f}) {
            for (float sz : {-1.0f, 1.0f}) {
                std::vector<Station> path;
                const int steps = 20;
                const float start = (square ? 0.92f : 0.72f) * R, length = R + 5.5f * kMm - start;
                const float lug_half = 0.085f * R; // as broad as the photo draws them
                for (int k = 0; k <= steps; ++k) {
                    const float f = static_cast<float>(k) / steps;
                    const float y = t - 1.7f * kMm - 2.6f * kMm * f * f;
                    const float slope = -2 * 2.6f * kMm * f / length;
                    const V3 forward = Normalised({0, slope, sz});
                    const V3 across{1, 0, 0};
                    V3 up = Normalised(Cross(forward, across));
                    if (up.y < 0)
                        up = up * -1.0f;
                    const float taper = 1.0f - 0.25f * f;
                    path.push_back({{{sx * (m.strap_half + lug_half + 0.2f * kMm), y, sz * (start + length * f)},
                                     across,
                                     up,
                                     forward},
                                    lug_half,
                                    1.7f * kMm * taper,
                                    0.55f * kMm});
                }
                Bar(case_mesh, path, 5, 0.02f);
            }
        }
    }

    // The bezel: a polished ring from the case to the crystal and down to the dial; a diver's
    // is a toothed ring holding a printed insert.
    Mesh bezel_mesh, insert_mesh;
    if (d.bezel) {
        const float t = m.top;
        std::vector<P2> teeth;
        constexpr int kTeeth = 120;
        for (int i = 0; i < kTeeth * 4; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / (kTeeth * 4);
            const float r = (i % 4 == 0 || i % 4 == 3) ? 1.0f : 0.985f;
            teeth.push_back({std::cos(a) * r, std::sin(a) * r});
        }
        Sweep(bezel_mesh, Closed(teeth), {{R, m.case_top, true}, {R, t - 0.5f * kMm, true}});
        // The teeth's tops meet the smooth top in a flat ring.
        const Shape round = Circle(kTeeth * 4);
        const Shape toothed = Closed(teeth);
        std::vector<std::uint32_t> outer, inner;
        for (std::size_t i = 0; i < round.points.size(); ++i) {
            const P2 a = toothed.points[i], b = round.points[i];
            outer.push_back(bezel_mesh.Add({a.u * R, t - 0.5f * kMm, -a.v * R}, {0, 1, 0}));
            inner.push_back(bezel_mesh.Add({b.u * R * 0.975f, t - 0.5f * kMm, -b.v * R * 0.975f}, {0, 1, 0}));
        }
        bezel_mesh.Grid({outer, inner});
        Sweep(bezel_mesh, Circle(256),
              {{0.975f * R, t - 0.5f * kMm, true},
               {0.97f * R, t - 0.1f * kMm},
               {0.955f * R, t, true},
               {layout.insert_outer * R, t, true},
               {layout.insert_outer * R, t - 0.35f * kMm, true}});
        Sweep(insert_mesh, Circle(256),
              {{layout.insert_outer * R, t - 0.35f * kMm, true}, {layout.insert_inner * R, t - 0.55f * kMm, true}});
        insert_mesh.PlanarFrom(0, R);
        Sweep(bezel_mesh, Circle(256),
              {{layout.insert_inner * R, t - 0.55f * kMm, true},
               {layout.insert_inner * R, m.crystal_bottom, true},
               {m.dial_r + 0.2f * kMm, m.dial_y, true}});
    } else {
        const float t = m.top;
        Sweep(bezel_mesh, case_shape,
              {{0.985f * R, m.case_top, true},
               {0.985f * R, m.case_top + 0.5f * kMm},
               {0.975f * R, t - 0.6f * kMm},
               {0.95f * R, t - 0.1f * kMm},
               {0.92f * R, t},
               {0.895f * R, t - 0.2f * kMm, true},
               {m.crystal_r, t - 0.35f * kMm, true},
               {m.crystal_r, m.crystal_bottom, true},
               {m.dial_r, m.dial_y, true}});
    }

    // The crystal: a flat disc of sapphire with bevelled edges, closed all round. Clear glass
    // where the renderer lets light through it; a faint pane where it does not, so the dial
    // still shows.
    Mesh crystal_mesh;
    const float crystal_r = m.crystal_r * 0.998f;
    Sweep(crystal_mesh, case_shape,
          {{0, m.crystal_bottom},
           {crystal_r, m.crystal_bottom, true},
           {crystal_r, m.crystal_top - 0.3f * kMm, true},
           {crystal_r - 0.3f * kMm, m.crystal_top, true},
           {0, m.crystal_top}});
    // The volume's thickness is in the mesh's own units, which its node scales by its half size.
    const int crystal = glb.AddMaterial(
        {{"name", "Crystal"},
         {"pbrMetallicRoughness",
          {{"baseColorFactor", {1, 1, 1, 0.05}}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.0}}},
         {"alphaMode", "BLEND"},
         {"extensions",
          {{"KHR_materials_transmission", {{"transmissionFactor", 1.0}}},
           {"KHR_materials_ior", {{"ior", 1.77}}},
           {"KHR_materials_volume", {{"thicknessFactor", (m.crystal_top - m.crystal_bottom) / crystal_r}}}}}});

    // The dial, printed by its texture, seen from above across the case's width.
    Mesh dial_mesh;
    Sweep(dial_mesh, dial_shape,
          {{m.dial_r * 1.01f, m.dial_y},
           {m.dial_r * 0.85f, m.dial_y},
           {m.dial_r * 0.55f, m.dial_y},
           {m.dial_r * 0.2f, m.dial_y},
           {0, m.dial_y}});
    dial_mesh.PlanarFrom(0, R);

    // Applied hour markers with a ridge, a double one at 12.
    Mesh markers;
    for (int h = 0; h < 12; ++h) {
        const bool major = h % 3 == 0;
        const float outer = m.dial_r * 0.90f, inner = m.dial_r * (major ? 0.70f : 0.76f);
        const float half = (major ? 0.75f : 0.45f) * kMm;
        for (float offset : h == 0 ? std::vector<float>{-0.9f * kMm, 0.9f * kMm} : std::vector<float>{0.0f}) {
            const std::size_t from = markers.VertexCount();
            Blade(markers, {{inner, half}, {outer, half}}, m.dial_y, 0.3f * kMm, 0.45f * kMm);
            markers.Map(
                from,
                [=](V3 p) {
                    return V3{p.x + offset, p.y, p.z};
                },
                [](V3 n) { return n; });
            markers.TurnFrom(from, static_cast<float>(h) / 12.0f * 2 * kPi);
        }
    }

    markers.PlanarFrom(0, R);

    // Hands at ten past ten, seconds at forty, as the photo shows them: faceted dauphine hands.
    Mesh hour_hand, minute_hand, second_hand;
    {
        const float r = m.dial_r;
        auto place = [](Mesh& mesh, std::size_t from, float angle) { mesh.TurnFrom(from, angle); };
        Blade(hour_hand, {{-0.08f * r, 0.7f * kMm}, {0, 1.0f * kMm}, {0.18f * r, 1.15f * kMm}, {0.5f * r, 0.05f * kMm}},
              m.dial_y + 0.5f * kMm, 0.12f * kMm, 0.3f * kMm);
        place(hour_hand, 0, (10.0f + 10.0f / 60.0f) / 12.0f * 2 * kPi);
        Blade(minute_hand,
              {{-0.08f * r, 0.55f * kMm}, {0, 0.8f * kMm}, {0.25f * r, 0.85f * kMm}, {0.8f * r, 0.04f * kMm}},
              m.dial_y + 0.85f * kMm, 0.12f * kMm, 0.3f * kMm);
        place(minute_hand, 0, 10.0f / 60.0f * 2 * kPi);
        Blade(second_hand,
              {{-0.2f * r, 0.55f * kMm}, {-0.12f * r, 0.55f * kMm}, {-0.1f * r, 0.15f * kMm}, {0.86f * r, 0.1f * kMm}},
              m.dial_y + 1.2f * kMm, 0.1f * kMm, 0.15f * kMm);
        place(second_hand, 0, 40.0f / 60.0f * 2 * kPi);
        // The centre cap over the three.
        Sweep(second_hand, Circle(48),
              {{1.1f * kMm, m.dial_y + 0.45f * kMm, true},
               {1.1f * kMm, m.dial_y + 1.45f * kMm, true},
               {0.85f * kMm, m.dial_y + 1.6f * kMm},
               {0, m.dial_y + 1.65f * kMm}});
    }

    for (Mesh* mesh : {&hour_hand, &minute_hand, &second_hand})
        mesh->PlanarFrom(0, R);

    // The crown at 3 o'clock on its tube, its edge fluted for grip, built upright and laid along +X.
    Mesh crown;
    {
        Sweep(crown, Circle(32), {{1.2f * kMm, -0.8f * kMm, true}, {1.2f * kMm, 1.2f * kMm, true}});
        std::vector<P2> flutes;
        constexpr int kFlutes = 36;
        for (int i = 0; i < kFlutes * 4; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / (kFlutes * 4);
            const float r = (i % 4 == 1 || i % 4 == 2) ? 0.93f : 1.0f;
            flutes.push_back({std::cos(a) * r, std::sin(a) * r});
        }
        Sweep(crown, Closed(flutes), {{2.7f * kMm, 1.2f * kMm, true}, {2.7f * kMm, 3.4f * kMm, true}});
        Sweep(crown, Circle(64),
              {{0, 1.2f * kMm},
               {2.5f * kMm, 1.2f * kMm, true},
               {2.5f * kMm, 3.4f * kMm, true},
               {2.3f * kMm, 3.8f * kMm, true},
               {0, 3.8f * kMm}});
        const float at = square ? R : R * 0.99f;
        const float height = (m.bottom + m.case_top) * 0.5f + 0.6f * kMm;
        crown.Map(
            0,
            [=](V3 p) {
                return V3{p.y + at, -p.x + height, p.z};
            },
            [](V3 n) {
                return V3{n.y, -n.x, n.z};
            });
    }

    // The straps, or the bracelet's links, from the bars between the lugs.
    Mesh strap_top, strap_bottom;
    const float strap_y = m.case_top - 4.6f * kMm;
    const float strap_start = R * 0.9f;
    auto make_strap = [&](Mesh& mesh, float length, float side) {
        const int steps = 96;
        const std::vector<Frame> path = StrapPath(strap_start, strap_y, length, side, steps);
        if (d.strap == StrapKind::Bracelet) {
            // An end piece across the whole width between the lugs, then rows of three links
            // every 5.2 mm: a raised middle link and two outer ones, each a rounded block with
            // bevelled edges, close enough to read as one bracelet.
            const float pitch = 5.2f * kMm;
            const float step = length / static_cast<float>(steps);
            // The end piece starts at the case's edge, between the lugs.
            const float first = R - strap_start + pitch * 0.5f - 0.6f * kMm;
            for (float s = first; s < length - pitch * 0.4f; s += pitch) {
                const std::size_t k = std::min(static_cast<std::size_t>(s / step), path.size() - 2);
                const Frame& f = path[k];
                const float along_half = pitch * 0.5f - 0.15f * kMm;
                const float width = m.strap_half * (1.0f - 0.15f * s / length);
                struct Link {
                    float centre, half, thick;
                };
                const bool end_piece = s < first + pitch * 0.5f;
                const std::vector<Link> links = end_piece
                    ? std::vector<Link>{{0, width - 0.2f * kMm, 1.45f * kMm}}
                    : std::vector<Link>{{0, width * 0.33f, 1.5f * kMm},
                                        {-width * 0.675f, width * 0.315f, 1.3f * kMm},
                                        {width * 0.675f, width * 0.315f, 1.3f * kMm}};
                for (const Link& link : links) {
                    const std::size_t from = mesh.VertexCount();
                    const Shape block = RoundedRect(link.half, along_half, std::min(link.half, along_half) * 0.45f, 5);
                    Sweep(mesh, block,
                          {{0, -link.thick},
                           {0.9f, -link.thick, true},
                           {1.0f, -link.thick * 0.6f, true},
                           {1.0f, link.thick * 0.55f, true},
                           {0.88f, link.thick, true},
                           {0, link.thick}});
                    // Brushed across the link's width, the texture's s running across the bracelet.
                    mesh.UvFrom(from, [&](V3 p) {
                        return std::pair{std::clamp(0.5f + p.x / (2 * link.half), 0.0f, 1.0f),
                                         std::clamp(0.5f + p.z / (2 * along_half), 0.0f, 1.0f)};
                    });
                    // Built flat in its own frame (x across, z along, y up), then set on the path.
                    mesh.Map(
                        from,
                        [&](V3 p) {
                            return f.centre + f.across * (p.x + link.centre) + f.up * p.y + f.forward * (-p.z * side);
                        },
                        [&](V3 n) { return f.across * n.x + f.up * n.y + f.forward * (-n.z * side); });
                }
            }
            return;
        }
        const bool leather = d.strap == StrapKind::Leather;
        std::vector<Station> stations;
        for (int k = 0; k <= steps; ++k) {
            const float f = static_cast<float>(k) / static_cast<float>(steps);
            float half_w = m.strap_half * (1.0f - 0.15f * f) - 0.1f * kMm;
            // The strap that carries the holes ends in a rounded tip.
            const float tip = half_w;
            const float from_end = length * (1 - f);
            if (side > 0 && from_end < tip) {
                const float q = 1 - from_end / tip;
                half_w *= std::sqrt(std::max(0.0f, 1 - q * q)) * 0.9f + 0.1f;
            }
            const float thick = (leather ? 1.6f - 0.35f * f : 1.75f - 0.3f * f) * kMm;
            stations.push_back({path[static_cast<std::size_t>(k)], half_w, thick, leather ? 0.9f * kMm : 1.3f * kMm});
        }
        Bar(mesh, stations, 8, kStrapSpan);
    };
    make_strap(strap_top, 0.075f, -1);
    make_strap(strap_bottom, 0.085f, 1);

    // The shadow catcher lies just under the lowest point of the straps.
    float lowest = m.bottom;
    for (const Mesh* mesh : {&strap_top, &strap_bottom})
        for (const Vertex& v : mesh->vertices())
            lowest = std::min(lowest, v.p.y);
    Mesh plane;
    {
        const float y = lowest - 0.0005f;
        const V3 up{0, 1, 0};
        plane.Quad(plane.Add({-0.06f, y, -0.11f}, up, 0, 0), plane.Add({0.06f, y, -0.11f}, up, 1, 0),
                   plane.Add({0.06f, y, 0.12f}, up, 1, 1), plane.Add({-0.06f, y, 0.12f}, up, 0, 1));
    }

    glb.AddPart("TransparentObject", "ShadowPlane", plane, shadow);
    const int case_node = glb.AddPart("Case", "Case", case_mesh, metal);
    const int bezel_node = glb.AddPart("Bezel", "Bezel", bezel_mesh, bezel);
    glb.AddPart("Dial", "Dial", dial_mesh, dial);
    glb.AddPart("HourMarkers", "HourMarkers", markers, hands);
    glb.AddPart("HourHand", "HourHand", hour_hand, hands);
    glb.AddPart("MinuteHand", "MinuteHand", minute_hand, hands);
    glb.AddPart("SecondHand", "SecondHand", second_hand, seconds);
    glb.AddPart("Crown", "Crown", crown, metal);
    glb.AddPart("StrapTop", "StrapTop", strap_top, strap);
    glb.AddPart("StrapBottom", "StrapBottom", strap_bottom, strap);
    // The bezel holds the crystal and a diver's insert.
    glb.AddPart("Crystal", "Crystal", crystal_mesh, crystal, bezel_node);
    if (!insert_mesh.empty())
        glb.AddPart("BezelInsert", "BezelInsert", insert_mesh, insert, bezel_node);
    (void)case_node;
    return glb.Finish("Watch");
}

} // namespace catalogue
