#include "Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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
    if (positions.empty())
        return;
    // Four points at a time over plain floats (twelve running values, three of each axis's
    // lows and highs per point), which the compiler turns into vector minimums and maximums;
    // a point that is not a number changes none of them, as with Encapsulate.
    static_assert(sizeof(Vector3) == 3 * sizeof(float));
    const float* f = &positions[0].x;
    const std::size_t floats = positions.size() * 3;
    float lo[12], hi[12];
    for (int j = 0; j < 12; ++j) {
        lo[j] = bounds_.min[j % 3];
        hi[j] = bounds_.max[j % 3];
    }
    std::size_t i = 0;
    for (; i + 12 <= floats; i += 12)
        for (std::size_t j = 0; j < 12; ++j) {
            lo[j] = f[i + j] < lo[j] ? f[i + j] : lo[j];
            hi[j] = f[i + j] > hi[j] ? f[i + j] : hi[j];
        }
    for (; i < floats; ++i) {
        lo[i % 3] = f[i] < lo[i % 3] ? f[i] : lo[i % 3];
        hi[i % 3] = f[i] > hi[i % 3] ? f[i] : hi[i % 3];
    }
    for (int j = 3; j < 12; ++j) {
        lo[j % 3] = lo[j] < lo[j % 3] ? lo[j] : lo[j % 3];
        hi[j % 3] = hi[j] > hi[j % 3] ? hi[j] : hi[j % 3];
    }
    bounds_ = Bounds::FromMinMax({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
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

void Mesh::RecalculateTangents()
{
    tangents.clear();
    const std::size_t count = positions.size();
    if (count == 0 || normals.size() != count || uv0.size() != count)
        return;
    // Per corner, the surface's directions of growing u and of growing v, weighted by the
    // corner's angle (as MikkTSpace weighs them), summed per vertex.
    std::vector<Vector3> alongU(count, Vector3(0.0f)), alongV(count, Vector3(0.0f));
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const std::uint32_t corner[3] = {indices[i], indices[i + 1], indices[i + 2]};
        if (corner[0] >= count || corner[1] >= count || corner[2] >= count)
            continue;
        const Vector3 e1 = positions[corner[1]] - positions[corner[0]];
        const Vector3 e2 = positions[corner[2]] - positions[corner[0]];
        const Vector2 d1 = uv0[corner[1]] - uv0[corner[0]];
        const Vector2 d2 = uv0[corner[2]] - uv0[corner[0]];
        const float det = d1.x * d2.y - d2.x * d1.y;
        if (std::abs(det) < 1e-20f)
            continue;
        const Vector3 u = (e1 * d2.y - e2 * d1.y) / det;
        const Vector3 v = (e2 * d1.x - e1 * d2.x) / det;
        const float lu = glm::length(u), lv = glm::length(v);
        if (!(lu > 0.0f) || !(lv > 0.0f) || !std::isfinite(lu) || !std::isfinite(lv))
            continue;
        for (int k = 0; k < 3; ++k) {
            const Vector3 a = positions[corner[(k + 1) % 3]] - positions[corner[k]];
            const Vector3 b = positions[corner[(k + 2) % 3]] - positions[corner[k]];
            const float la = glm::length(a), lb = glm::length(b);
            if (la <= 0.0f || lb <= 0.0f)
                continue;
            const float angle = std::acos(std::clamp(glm::dot(a, b) / (la * lb), -1.0f, 1.0f));
            alongU[corner[k]] += u / lu * angle;
            alongV[corner[k]] += v / lv * angle;
        }
    }
    tangents.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Vector3 n = normals[i];
        Vector3 t = alongU[i] - n * glm::dot(n, alongU[i]);
        if (glm::dot(t, t) < 1e-24f) {
            // No texture direction here: any direction across the normal.
            t = std::abs(n.x) < 0.9f ? glm::cross(n, Vector3(1, 0, 0)) : glm::cross(n, Vector3(0, 1, 0));
            t = glm::cross(t, n);
        }
        t = glm::normalize(t);
        // The bitangent cross(n, t) points to where v falls (texture coordinates start at the
        // picture's top), unless the picture is mirrored here.
        const float sign = glm::dot(glm::cross(n, t), alongV[i]) <= 0.0f ? 1.0f : -1.0f;
        tangents[i] = Vector4(t, sign);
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
