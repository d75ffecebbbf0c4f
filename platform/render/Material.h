#pragma once

// How a surface is drawn: its shader, its place in the draw order (the render queue), integer
// properties that shaders read by name, and the glTF metallic-roughness description (factors,
// textures with their texture transform, alpha mode, double-sidedness). Textures are shared;
// each renderer holds its own material instances (see Renderer.h).

#include "platform/Math.h"
#include "platform/Texture.h"
#include "platform/render/Shader.h"

#include <map>
#include <string>
#include <string_view>

namespace velmoro {

enum class AlphaMode { Opaque, Mask, Blend };

// Render queues: lower draws first. Up to kTransparentQueueStart the renderer draws nearest
// first; above it farthest first, so that what blends sees what lies behind it.
inline constexpr int kGeometryQueue = 2000;
inline constexpr int kAlphaTestQueue = 2450;
inline constexpr int kTransparentQueueStart = 2500;
inline constexpr int kTransparentQueue = 3000;

// A texture as a material uses it: which coordinate set, and the texture transform applied to
// the coordinates (offset, rotation in radians, scale, in the order of KHR_texture_transform).
struct TextureSlot {
    TexturePtr texture;
    int texCoord = 0;
    Vector2 offset{0.0f};
    float rotation = 0.0f;
    Vector2 scale{1.0f};

    explicit operator bool() const { return texture != nullptr; }
    // The 3 × 3 matrix that takes mesh coordinates to texture coordinates.
    glm::mat3 UvMatrix() const;
};

class Material {
public:
    Material() = default;
    explicit Material(ShaderPtr shader) { SetShader(std::move(shader)); }

    std::string name;

    const ShaderPtr& shader() const { return shader_; }
    // Takes the shader; a material without a queue of its own takes the shader's.
    void SetShader(ShaderPtr shader);

    // The queue set on the material, or the shader's when none was set.
    int renderQueue() const;
    void SetRenderQueue(int queue) { renderQueue_ = queue; }

    bool HasProperty(std::string_view property) const { return ints_.find(property) != ints_.end(); }
    int GetInt(std::string_view property) const;
    void SetInt(std::string_view property, int value) { ints_[std::string(property)] = value; }

    // glTF metallic-roughness. Colours are linear.
    Vector4 baseColorFactor{1.0f};
    float metallicFactor = 1.0f;
    float roughnessFactor = 1.0f;
    Vector3 emissiveFactor{0.0f};
    float normalScale = 1.0f;
    float occlusionStrength = 1.0f;
    TextureSlot baseColorTexture; // sRGB
    TextureSlot metallicRoughnessTexture; // roughness in green, metallic in blue
    TextureSlot normalTexture;
    TextureSlot occlusionTexture; // red
    TextureSlot emissiveTexture; // sRGB
    AlphaMode alphaMode = AlphaMode::Opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    float emissiveStrength = 1.0f; // KHR_materials_emissive_strength: multiplies emissiveFactor

    // KHR_materials_clearcoat: a clear lacquer over the surface with its own roughness and normal.
    float clearcoatFactor = 0.0f;
    float clearcoatRoughnessFactor = 0.0f;
    float clearcoatNormalScale = 1.0f;
    TextureSlot clearcoatTexture; // red
    TextureSlot clearcoatRoughnessTexture; // green
    TextureSlot clearcoatNormalTexture;

    // KHR_materials_transmission, _ior and _volume: light passing through (crystal, glass),
    // bent by the index of refraction and tinted over the thickness it crosses.
    float transmissionFactor = 0.0f;
    TextureSlot transmissionTexture; // red
    float ior = 1.5f;
    float thicknessFactor = 0.0f; // in the mesh's own units; 0: a thin wall
    TextureSlot thicknessTexture; // green
    float attenuationDistance = 0.0f; // 0: no tint however thick
    Vector3 attenuationColor{1.0f};

    // KHR_materials_specular: the strength and colour of a dielectric's reflection.
    float specularFactor = 1.0f;
    TextureSlot specularTexture; // alpha
    Vector3 specularColorFactor{1.0f};
    TextureSlot specularColorTexture; // sRGB

    // KHR_materials_anisotropy: highlights drawn out along a direction (brushed steel).
    float anisotropyStrength = 0.0f;
    float anisotropyRotation = 0.0f; // radians, from the tangent towards the bitangent
    TextureSlot anisotropyTexture; // direction in red and green, strength in blue

    bool blends() const { return alphaMode == AlphaMode::Blend; }
    bool transmits() const { return transmissionFactor > 0.0f; }

private:
    ShaderPtr shader_;
    int renderQueue_ = -1; // -1: the shader's
    std::map<std::string, int, std::less<>> ints_;
};

using MaterialPtr = std::shared_ptr<Material>;

} // namespace velmoro
