#pragma once

// Geometry as the renderer draws it: triangle lists with positions, normals and up to two sets
// of texture coordinates, in the mesh's own space, and one range of indices per sub-mesh (one
// material each). Meshes are shared: every mesh filter and skinned renderer that shows one holds
// it, and its GPU copy is released once no holder is left.

#include "platform/Math.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace velmoro {

// An axis-aligned box. An empty box (no point added yet) has min above max.
struct Bounds {
    Vector3 min{std::numeric_limits<float>::max()};
    Vector3 max{std::numeric_limits<float>::lowest()};

    static Bounds FromMinMax(Vector3 lo, Vector3 hi) { return {lo, hi}; }
    bool empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    Vector3 center() const { return empty() ? Vector3(0.0f) : (min + max) * 0.5f; }
    Vector3 size() const { return empty() ? Vector3(0.0f) : max - min; }
    void Encapsulate(Vector3 point);
    void Encapsulate(const Bounds& other);
    // The axis-aligned box around this box carried through `matrix`.
    Bounds Transformed(const Matrix4& matrix) const;
};

struct SubMesh {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

class Mesh {
public:
    std::string name;
    std::vector<Vector3> positions;
    std::vector<Vector3> normals; // one a position, or empty until computed
    std::vector<Vector2> uv0; // empty or one a position
    std::vector<Vector2> uv1;
    std::vector<Vector4> colors; // vertex colours (linear), empty or one a position
    // Tangents (xyz) with the bitangent's sign (w): bitangent = cross(normal, tangent) * w.
    // Empty or one a position.
    std::vector<Vector4> tangents;
    std::vector<std::uint32_t> indices;
    std::vector<SubMesh> subMeshes; // each a range of whole triangles in `indices`

    const Bounds& bounds() const { return bounds_; }
    void RecalculateBounds();
    // Smooth normals from the triangles, weighted by their area.
    void RecalculateNormals();
    // Tangents from the normals and the first texture coordinates, in the MikkTSpace
    // convention (tangent along +u, bitangent along +v as the file's v runs, orthogonal to the
    // normal, the sign in w); nothing without both. Corners of one vertex whose tangent frames
    // disagree are averaged.
    void RecalculateTangents();

    // Identity and change count, so the renderer can cache its upload (as textures do).
    std::uint64_t id() const { return id_; }
    std::uint64_t revision() const { return revision_; }
    void MarkChanged() { ++revision_; }

private:
    Bounds bounds_;
    std::uint64_t id_ = NextId();
    std::uint64_t revision_ = 0;
    static std::uint64_t NextId();
};

using MeshPtr = std::shared_ptr<Mesh>;

} // namespace velmoro
