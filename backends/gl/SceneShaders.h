/*
 * Holds GLSL source as string constants, together with the numbers that tie C++ material setup to
 * it. Each surface body needs kSurfaceCommon in front of it, since the inputs, fragColor, Sample
 * and BaseColor are declared there. The lit body works in linear light: base colour and material
 * values first, then normal and reflections, transmission in place of diffuse light, occlusion,
 * the coat, emission, and last tone mapping and sRGB encoding. Slot numbers serve at once as
 * texture unit, feature bit and index into the shader's coordinate arrays, so they must stay in
 * step.
 */
#pragma once

// The GLSL of the 3D pass, inside the backend only. A lit program is built per set of
// features a material uses (which maps, which extensions), with a #define for each, so a plain
// steel part pays for none of the crystal's refraction or the lacquer's second lobe.

namespace velmoro::scene_shaders {

// Material texture units, in the order of the feature bits below; the environment and the
// scene behind transmitting surfaces take the last units.
enum Slot : int {
    // BaseColor multiplies uBaseColor, the vertex colour and this map, whose rgb goes through
    // ToLinear while its alpha is used as stored. The texture therefore needs a plain RGB or RGBA
    // format: an sRGB one would be decoded twice.
    kBaseMap,
    kMetallicRoughnessMap,
    // Frame() takes its derivatives from this slot's coordinates even when just anisotropy or a
    // coat normal map is in use, so entry 2 of uUvSet and uUvTransform needs valid values without
    // a normal map too. An all-zero transform gives a determinant of 0, a made-up tangent and no
    // anisotropy.
    kNormalMap,
    // Red dims the surface by 1 + strength * (red - 1): red 0.4 at strength 0.5 gives 0.7. It
    // applies to diffuse light, reflections and the coat's reflection, but not to emission, which
    // is added later.
    kOcclusionMap,
    kEmissiveMap,
    kClearcoatMap,
    kClearcoatRoughnessMap,
    // Without this map the coat uses the geometric normal, frame[2], even where kNormalMap bends
    // the layer below, so a grained base can lie under a flat lacquer.
    kClearcoatNormalMap,
    kTransmissionMap,
    kThicknessMap,
    kSpecularMap,
    kSpecularColorMap,
    kAnisotropyMap,
    // Thirteen is repeated as a literal in uUvSet[13] and uUvTransform[13], and is also the first
    // bit after the maps (kClearcoat) and the unit of the specular cube. Another map means moving
    // all of these, and the literal slot numbers in the shader's SlotUv calls have to follow any
    // reordering by hand.
    kSlotCount,
};
// The shader reads level roughness * uSpecularLevels, and StudioEnvironment draws level L for
// roughness L / (levels - 1), so the two meet when uSpecularLevels is the last level's index. With
// 6 levels, roughness 0.6 reads level 3.
inline constexpr int kSpecularCubeUnit = 13;
// Brdf() squeezes 0..1 to 1/64..63/64, the centres of the first and last texels of a 32-texel
// table, so the table's size is built into the shader.
inline constexpr int kBrdfTableUnit = 14;
// Sampled by screen position without the vertical flip of Sample(), and decoded with ToLinear, so
// it has to hold sRGB-encoded colour as these shaders write it. Rough surfaces read its smaller
// mip levels. This is the last of the 16 units that OpenGL 3.3 guarantees a fragment shader.
inline constexpr int kSceneColorUnit = 15;

// Entry i belongs to slot i and must spell the word tested by the shader's #ifdef: bit 1u << 2
// goes with NORMAL_MAP. A name that differs leaves the map unread with no compile error.
inline constexpr const char* kSlotNames[kSlotCount] = {
    "BASE_MAP",      "METALLIC_ROUGHNESS_MAP",  "NORMAL_MAP",           "OCCLUSION_MAP",    "EMISSIVE_MAP",
    "CLEARCOAT_MAP", "CLEARCOAT_ROUGHNESS_MAP", "CLEARCOAT_NORMAL_MAP", "TRANSMISSION_MAP", "THICKNESS_MAP",
    "SPECULAR_MAP",  "SPECULAR_COLOR_MAP",      "ANISOTROPY_MAP",
};
inline constexpr const char* kSamplerNames[kSlotCount] = {
    "uBaseMap",      "uMetallicRoughnessMap",  "uNormalMap",          "uOcclusionMap",    "uEmissiveMap",
    "uClearcoatMap", "uClearcoatRoughnessMap", "uClearcoatNormalMap", "uTransmissionMap", "uThicknessMap",
    "uSpecularMap",  "uSpecularColorMap",      "uAnisotropyMap",
};

// Feature bits past the maps.
inline constexpr unsigned kClearcoat = 1u << 13;
// Replaces a share of the diffuse light with the picture behind, so a surface of metallic 1, which
// shows no diffuse light, is unaffected. The picture's blur is log2(width) * roughness * clamp(2 *
// index - 2, 0, 1): width 1024, roughness 0.5 and index 1.5 read level 5, and an index of 1 reads
// level 0.
inline constexpr unsigned kTransmission = 1u << 14;
// Has an effect inside TRANSMISSION alone; when it is not set the thickness is 0 and the ray
// leaves where it enters. The tint is the attenuation colour to the power of path over distance:
// thickness 2 at distance 4 turns 0.25 into 0.5. The model's scale is in both and cancels, and a
// distance of 0 turns tinting off.
inline constexpr unsigned kVolume = 1u << 15;
inline constexpr unsigned kAnisotropy = 1u << 16;
inline constexpr unsigned kVertexTangents = 1u << 17;
// uSpecularFactor and uSpecularColor are read under no #ifdef, so a material without the extension
// needs 1 and white. The 0 a uniform starts with would take away the dielectric's reflection; with
// 1, white and index 1.5 it is (0.5 / 2.5)^2 = 0.04 at normal incidence.
inline constexpr unsigned kSpecularExtension = 1u << 18;
// Alpha masking, the one use of discard: a shader that may discard has its depth tested after
// it ran (so software OpenGL shades every fragment, hidden or not), one that cannot, before.
inline constexpr unsigned kAlphaMask = 1u << 19;

// GLSL wants #version ahead of everything but comments and blank space, so this goes first, then
// the feature #defines, then the shader text, which has no version line of its own.
inline constexpr const char* kVersion = "#version 330 core\n";

// Colour is multiplied into the base colour, so a mesh without colours needs white set for
// attribute 4; OpenGL's default of (0, 0, 0, 1) would make it black. Normals have their own matrix
// because a non-uniform scale in uModel would tilt them, while tangents follow the surface and
// take uModel. Neither is normalised here, as interpolation would undo it; the lit shader does
// that.
inline constexpr const char* kVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv0;
layout(location = 3) in vec2 aUv1;
layout(location = 4) in vec4 aColor;
layout(location = 5) in vec4 aTangent;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vTangent;
out vec2 vUv0;
out vec2 vUv1;
out vec4 vColor;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vTangent = vec4(mat3(uModel) * aTangent.xyz, aTangent.w);
    vUv0 = aUv0;
    vUv1 = aUv1;
    vColor = aColor;
    gl_Position = uViewProjection * world;
}
)";

// Shared by the surface shaders: texture slots with their coordinate set and transform, and
// the exact sRGB curve both ways.
inline constexpr const char* kSurfaceCommon = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vTangent;
in vec2 vUv0;
in vec2 vUv1;
in vec4 vColor;
uniform vec4 uBaseColor;
uniform int uAlphaMode;      // 0 opaque, 1 mask, 2 blend
uniform float uAlphaCutoff;
uniform int uUvSet[13];
uniform mat3 uUvTransform[13];
uniform sampler2D uBaseMap;
out vec4 fragColor;
// Texture coordinates as the file gives them (origin at the picture's upper left), transformed.
vec2 SlotUv(int slot) {
    vec2 uv = uUvSet[slot] == 1 ? vUv1 : vUv0;
    return (uUvTransform[slot] * vec3(uv, 1.0)).xy;
}
// Pictures are stored bottom row first.
vec4 Sample(sampler2D map, vec2 uv) { return texture(map, vec2(uv.x, 1.0 - uv.y)); }
// The exact sRGB transfer curve both ways: a straight segment near black, a 2.4 power above.
vec3 ToLinear(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
vec3 ToSrgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
vec4 BaseColor() {
    vec4 base = uBaseColor * vColor;
#ifdef BASE_MAP
    vec4 t = Sample(uBaseMap, SlotUv(0));
    base *= vec4(ToLinear(t.rgb), t.a);
#endif
#ifdef ALPHA_MASK
    if (base.a < uAlphaCutoff)
        discard;
#endif
    return base;
}
)";

// Physically based, lit by the studio environment alone (image-based: a prefiltered specular
// cube, irradiance in spherical harmonics and the split-sum table), then PBR Neutral and sRGB.
inline constexpr const char* kLitFragment = R"(
uniform vec3 uCameraPosition;
uniform float uMetallic;
uniform float uRoughness;
uniform vec3 uEmissive;
uniform float uNormalScale;
uniform float uOcclusionStrength;
uniform samplerCube uSpecularCube;
uniform sampler2D uBrdfTable;
uniform vec3 uIrradiance[9];
uniform float uSpecularLevels;
uniform vec3 uLightScale;    // the environment's brightness and colour (the camera's, in AR)
uniform sampler2D uMetallicRoughnessMap;
uniform sampler2D uNormalMap;
uniform sampler2D uOcclusionMap;
uniform sampler2D uEmissiveMap;
uniform float uClearcoat;
uniform float uClearcoatRoughness;
uniform float uClearcoatNormalScale;
uniform sampler2D uClearcoatMap;
uniform sampler2D uClearcoatRoughnessMap;
uniform sampler2D uClearcoatNormalMap;
uniform float uTransmission;
uniform float uIor;
uniform float uThickness;
uniform float uAttenuationDistance;
uniform vec3 uAttenuationColor;
uniform sampler2D uTransmissionMap;
uniform sampler2D uThicknessMap;
uniform sampler2D uSceneColor;
uniform mat4 uViewProjection;
uniform float uModelScale;
uniform float uSpecularFactor;
uniform vec3 uSpecularColor;
uniform sampler2D uSpecularMap;
uniform sampler2D uSpecularColorMap;
uniform float uAnisotropyStrength;
uniform vec2 uAnisotropyDirection;
uniform sampler2D uAnisotropyMap;

vec3 Irradiance(vec3 n) {
    vec3 e = uIrradiance[0] * 0.282095 + uIrradiance[1] * (0.488603 * n.y) + uIrradiance[2] * (0.488603 * n.z) +
        uIrradiance[3] * (0.488603 * n.x) + uIrradiance[4] * (1.092548 * n.x * n.y) +
        uIrradiance[5] * (1.092548 * n.y * n.z) + uIrradiance[6] * (0.315392 * (3.0 * n.z * n.z - 1.0)) +
        uIrradiance[7] * (1.092548 * n.x * n.z) + uIrradiance[8] * (0.546274 * (n.x * n.x - n.y * n.y));
    return max(e, vec3(0.0)) * uLightScale;
}
vec3 Prefiltered(vec3 r, float roughness) {
    return textureLod(uSpecularCube, r, roughness * uSpecularLevels).rgb * uLightScale;
}
vec2 Brdf(float nv, float roughness) {
    return texture(uBrdfTable, vec2(nv, roughness) * (31.0 / 32.0) + 0.5 / 32.0).rg;
}
// The light the table's single bounce leaves out: of what reaches the microfacets a share
// 1 - (A + B) is sent back into the surface instead of out, and there it bounces again, each
// bounce keeping the Fresnel averaged over the hemisphere and letting out as much as the first
// did: a geometric series, lit by the surroundings as a whole (the irradiance), so that rough
// metal keeps its energy. Smooth surfaces lose almost nothing to it; only the metal's lobe takes
// it, since a dielectric's few percent would gain a small fraction of one.
vec3 MultipleScattered(vec3 f0, vec3 singleScattered, vec2 ab) {
    float lost = 1.0 - (ab.x + ab.y);
    vec3 average = f0 + (1.0 - f0) / 21.0;
    return singleScattered * average * lost / (1.0 - lost * average);
}

vec3 FacingNormal() { return normalize(vNormal) * (gl_FrontFacing ? 1.0 : -1.0); }
// Whether Frame() found the surface's texture directions (false: it made some up).
bool gTangentKnown = true;
// The surface's frame: tangent, bitangent and normal, facing the viewer.
mat3 Frame() {
    float facing = gl_FrontFacing ? 1.0 : -1.0;
    vec3 n = normalize(vNormal) * facing;
#ifdef VERTEX_TANGENTS
    vec3 given = vTangent.xyz - n * dot(n, vTangent.xyz);
    if (dot(given, given) > 1e-12) {
        given = normalize(given);
        return mat3(given, cross(n, given) * vTangent.w * facing, n);
    }
#endif
    vec2 uv = SlotUv(2);
    vec2 duvx = dFdx(uv), duvy = dFdy(uv);
    float det = duvx.x * duvy.y - duvy.x * duvx.y;
    vec3 t = abs(det) > 1e-12 ? (duvy.y * dFdx(vWorld) - duvx.y * dFdy(vWorld)) / det : vec3(0.0);
    t = t - n * dot(n, t);
    if (dot(t, t) < 1e-12) {
        t = cross(n, abs(n.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0));
        gTangentKnown = false;
    }
    t = normalize(t);
    return mat3(t, cross(n, t), n);
}
vec3 Perturbed(mat3 frame, sampler2D map, int slot, float scale) {
    vec3 m = Sample(map, SlotUv(slot)).xyz * 2.0 - 1.0;
    m.xy *= scale;
    return normalize(frame * m);
}

// Khronos PBR Neutral: colours below the compression start pass unchanged (less the small
// offset that takes back the 4% a dielectric reflects), so a dial shows its record's colour;
// only highlights are compressed, towards white.
vec3 Tonemap(vec3 color) {
    const float start = 0.8 - 0.04;
    const float desaturation = 0.15;
    float x = min(color.r, min(color.g, color.b));
    float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    color -= offset;
    float peak = max(color.r, max(color.g, color.b));
    if (peak < start)
        return color;
    const float d = 1.0 - start;
    float newPeak = 1.0 - d * d / (peak + d - start);
    color *= newPeak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
    return mix(color, vec3(newPeak), g);
}

void main() {
    vec4 base = BaseColor();
    float metallic = uMetallic;
    float roughness = uRoughness;
#ifdef METALLIC_ROUGHNESS_MAP
    vec4 mr = Sample(uMetallicRoughnessMap, SlotUv(1));
    roughness *= mr.g;
    metallic *= mr.b;
#endif
    metallic = clamp(metallic, 0.0, 1.0);
    roughness = clamp(roughness, 0.02, 1.0);
#if defined(NORMAL_MAP) || defined(ANISOTROPY) || defined(CLEARCOAT_NORMAL_MAP)
    mat3 frame = Frame();
#else
    mat3 frame = mat3(vec3(0.0), vec3(0.0), FacingNormal()); // only the normal is read
#endif
    vec3 n = frame[2];
#ifdef NORMAL_MAP
    n = Perturbed(frame, uNormalMap, 2, uNormalScale);
#endif
    vec3 v = normalize(uCameraPosition - vWorld);
    float nv = clamp(dot(n, v), 1e-4, 1.0);
    vec3 r = reflect(-v, n);

    // The dielectric's reflectance at normal and grazing incidence, by its index and its
    // specular strength and colour.
    float f0Ior = (uIor - 1.0) / (uIor + 1.0);
    vec3 specularColor = uSpecularColor;
    float specularWeight = uSpecularFactor;
#ifdef SPECULAR_COLOR_MAP
    specularColor *= ToLinear(Sample(uSpecularColorMap, SlotUv(11)).rgb);
#endif
#ifdef SPECULAR_MAP
    specularWeight *= Sample(uSpecularMap, SlotUv(10)).a;
#endif
    vec3 f0Dielectric = min(vec3(f0Ior * f0Ior) * specularColor, vec3(1.0)) * specularWeight;
    float f90Dielectric = specularWeight;

#ifdef ANISOTROPY
    // Brushed metal: the reflection leans along the brushing, the more the smoother it is.
    vec2 direction = uAnisotropyDirection;
    float anisotropy = uAnisotropyStrength;
#ifdef ANISOTROPY_MAP
    vec3 at = Sample(uAnisotropyMap, SlotUv(12)).rgb;
    vec2 local = at.rg * 2.0 - 1.0;
    direction = mat2(uAnisotropyDirection.x, uAnisotropyDirection.y, -uAnisotropyDirection.y,
                     uAnisotropyDirection.x) * normalize(local);
    anisotropy *= at.b;
#endif
    // Without texture directions there is no brushing to follow: the surface stays round.
    if (!gTangentKnown)
        anisotropy = 0.0;
    // The highlight is drawn out along the direction: the grooves run across it, and the
    // normal bends towards the viewer turning about the grooves.
    vec3 along = normalize(frame[0] * direction.x + frame[1] * direction.y);
    vec3 grooves = cross(frame[2], along);
    vec3 bentNormal = cross(cross(grooves, v), grooves);
    float bend = 1.0 - anisotropy * (1.0 - roughness);
    bend *= bend;
    bend *= bend;
    r = reflect(-v, normalize(mix(bentNormal, n, bend)));
#endif

    vec2 ab = Brdf(nv, roughness);
    vec3 specularLight = Prefiltered(r, roughness);
    vec3 dielectricReflect = f0Dielectric * ab.x + f90Dielectric * ab.y;
    vec3 metalReflect = base.rgb * ab.x + ab.y;
    vec3 irradiance = Irradiance(n);
    vec3 metalScattered = irradiance * MultipleScattered(base.rgb, metalReflect, ab);
    vec3 diffuse = irradiance * base.rgb;

#ifdef TRANSMISSION
    // Light through the surface: the picture behind it (what was drawn before), read where the
    // ray bent by the index leaves the volume, blurred by roughness, tinted over its path.
    float transmission = uTransmission;
#ifdef TRANSMISSION_MAP
    transmission *= Sample(uTransmissionMap, SlotUv(8)).r;
#endif
    float thickness = 0.0;
#ifdef VOLUME
    thickness = uThickness;
#ifdef THICKNESS_MAP
    thickness *= Sample(uThicknessMap, SlotUv(9)).g;
#endif
#endif
    vec3 refracted = refract(-v, n, 1.0 / uIor);
    vec3 path = normalize(refracted) * thickness * uModelScale;
    vec4 exitClip = uViewProjection * vec4(vWorld + path, 1.0);
    vec2 screen = exitClip.xy / exitClip.w * 0.5 + 0.5;
    float size = float(textureSize(uSceneColor, 0).x);
    float lod = log2(size) * roughness * clamp(uIor * 2.0 - 2.0, 0.0, 1.0);
    vec3 behind = ToLinear(textureLod(uSceneColor, screen, lod).rgb);
    if (uAttenuationDistance > 0.0)
        behind *= pow(uAttenuationColor, vec3(length(path) / (uAttenuationDistance * uModelScale)));
    diffuse = mix(diffuse, behind * base.rgb, transmission);
#endif

    vec3 color = mix(diffuse * (1.0 - dielectricReflect) + specularLight * dielectricReflect,
                     specularLight * metalReflect + metalScattered, metallic);

    float occlusion = 1.0;
#ifdef OCCLUSION_MAP
    occlusion = 1.0 + uOcclusionStrength * (Sample(uOcclusionMap, SlotUv(3)).r - 1.0);
#endif
    color *= occlusion;

#ifdef CLEARCOAT
    // A clear lacquer on top: its own smooth reflection, taking its share of the light below.
    float coat = uClearcoat;
    float coatRoughness = uClearcoatRoughness;
#ifdef CLEARCOAT_MAP
    coat *= Sample(uClearcoatMap, SlotUv(5)).r;
#endif
#ifdef CLEARCOAT_ROUGHNESS_MAP
    coatRoughness *= Sample(uClearcoatRoughnessMap, SlotUv(6)).g;
#endif
    coatRoughness = clamp(coatRoughness, 0.02, 1.0);
    vec3 coatNormal = frame[2];
#ifdef CLEARCOAT_NORMAL_MAP
    coatNormal = Perturbed(frame, uClearcoatNormalMap, 7, uClearcoatNormalScale);
#endif
    float coatNv = clamp(dot(coatNormal, v), 1e-4, 1.0);
    vec2 coatAb = Brdf(coatNv, coatRoughness);
    float coatReflect = 0.04 * coatAb.x + coatAb.y;
    color = color * (1.0 - coat * coatReflect) +
        coat * coatReflect * Prefiltered(reflect(-v, coatNormal), coatRoughness) * occlusion;
#endif

    vec3 emissive = uEmissive;
#ifdef EMISSIVE_MAP
    emissive *= ToLinear(Sample(uEmissiveMap, SlotUv(4)).rgb);
#endif
    color += emissive;
    fragColor = vec4(ToSrgb(Tonemap(color)), uAlphaMode == 2 ? base.a : 1.0);
}
)";

// No light and no tone mapping: a texel of 0.5 becomes about 0.214 in linear light and 0.5 again
// on output when the other factors are white. Alpha is written in blend mode and is 1 otherwise;
// cutting out by alpha comes from the ALPHA_MASK #define in BaseColor, not from uAlphaMode 1.
inline constexpr const char* kUnlitFragment = R"(
void main() {
    vec4 base = BaseColor();
    fragColor = vec4(ToSrgb(base.rgb), uAlphaMode == 2 ? base.a : 1.0);
}
)";

// The contact shadow on its ground: transparent but for the darkness that the model's blurred
// silhouette (seen from above, darker where the model is closer) leaves there.
inline constexpr const char* kGroundShadowFragment = R"(
uniform sampler2D uShadowMap;
uniform mat4 uWorldToGround;
uniform float uShadowStrength;
void main() {
    vec3 g = (uWorldToGround * vec4(vWorld, 1.0)).xyz;
    vec2 uv = g.xz * 0.5 + 0.5;
    if (uv.x <= 0.0 || uv.y <= 0.0 || uv.x >= 1.0 || uv.y >= 1.0)
        discard;
    float a = uShadowStrength * texture(uShadowMap, uv).r;
    if (a <= 0.002)
        discard;
    fragColor = vec4(0.0, 0.0, 0.0, a);
}
)";

} // namespace velmoro::scene_shaders
