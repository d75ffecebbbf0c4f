/*
 * Derives a mesh's bounds and normals from its positions and indices, and does the box arithmetic
 * behind the bounds. Neither is refreshed by itself here: whoever edits the positions calls the
 * recalculation.
 */
#include "Mesh.h"

#include <atomic>

namespace velmoro {

void Bounds::Encapsulate(Vector3 point)
{
    min = glm::min(min, point);
    max = glm::max(max, point);
}

void Bounds::Encapsulate(const Bounds& other)
{
    if (other.empty())
        return;
    Encapsulate(other.min);
    Encapsulate(other.max);
}

Bounds Bounds::Transformed(const Matrix4& matrix) const
{
    if (empty())
        return {};
    // The centre moves with the matrix; the half size grows by the absolute matrix.
    Vector3 centre = Vector3(matrix * Vector4(center(), 1.0f));
    Vector3 half = size() * 0.5f;
    Vector3 extent(0.0f);
    // Absolute values keep the box around every turned corner: half sizes (1, 1, 0) turned 45
    // degrees about z become about (1.41, 1.41, 0).
    for (int axis = 0; axis < 3; ++axis)
        extent += glm::abs(Vector3(matrix[axis])) * half[axis];
    return {centre - extent, centre + extent};
}

void Mesh::RecalculateBounds()
{
    bounds_ = {};
    for (const Vector3& p : positions)
        bounds_.Encapsulate(p);
}

void Mesh::RecalculateNormals()
{
    normals.assign(positions.size(), Vector3(0.0f));
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // Triangles that point past the positions are skipped, and one or two left-over indices at
        // the end are ignored.
        if (a >= positions.size() || b >= positions.size() || c >= positions.size())
            continue;
        // The cross product's length is twice the area: larger faces weigh more.
        Vector3 face = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        normals[a] += face;
        normals[b] += face;
        normals[c] += face;
    }
    for (Vector3& n : normals) {
        float length = glm::length(n);
        // A vertex without any usable face has a zero sum, which cannot be normalized, so it gets
        // straight up.
        n = length > 0.0f ? n / length : Vector3(0, 1, 0);
    }
    MarkChanged();
}

std::uint64_t Mesh::NextId()
{
    // Atomic, so meshes created on different threads still get distinct ids, starting at 1.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

} // namespace velmoro
