/*
 * Works out texture transforms and answers property lookups, with a fallback where nothing was
 * set.
 */
#include "Material.h"

#include <cmath>

namespace velmoro {

glm::mat3 TextureSlot::UvMatrix() const
{
    // Columns first: T * R * S as KHR_texture_transform defines it.
    float c = std::cos(rotation), s = std::sin(rotation);
    glm::mat3 translation(1, 0, 0, 0, 1, 0, offset.x, offset.y, 1);
    // glm takes columns, so a turn of 90 degrees takes (1, 0) to (0, -1).
    glm::mat3 turn(c, -s, 0, s, c, 0, 0, 0, 1);
    glm::mat3 size(scale.x, 0, 0, 0, scale.y, 0, 0, 0, 1);
    return translation * turn * size;
}

void Material::SetShader(ShaderPtr shader) { shader_ = std::move(shader); }

int Material::renderQueue() const
{
    if (renderQueue_ >= 0)
        return renderQueue_;
    return shader_ ? shader_->renderQueue() : kGeometryQueue;
}

int Material::GetInt(std::string_view property) const
{
    auto it = ints_.find(property);
    // An absent property reads as 0, just like one set to 0; HasProperty tells them apart.
    return it == ints_.end() ? 0 : it->second;
}

} // namespace velmoro
