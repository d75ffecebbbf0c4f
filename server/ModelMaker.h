#pragma once
// Builds the 3D model bundle of a watch: a binary glTF 2.0 file (.glb).
//
// The model is in metres, lying flat with its dial facing +Y, 12 o'clock towards -Z and the
// crown at +X, the case centred on the origin. The scene's one root node, "Watch", has these
// direct children, each with its own mesh and material:
//   "TransparentObject"  a flat plane under the watch that catches its shadow in AR (mesh
//                        "ShadowPlane"; the only mesh whose name contains "Plane")
//   "Case" (with its lugs), "Bezel", "Dial", "HourMarkers", "HourHand", "MinuteHand",
//   "SecondHand" (with the centre cap), "Crown", "StrapTop", "StrapBottom".
// Hands are baked at ten past ten. Every mesh has positions (with min/max), normals and
// indices; every material has a base colour and metallic/roughness values.

#include <string_view>
#include <vector>

#include "server/WatchDesign.h"

namespace catalogue {

class ModelMaker {
public:
    static std::vector<unsigned char> Glb(const WatchDesign& design, std::string_view brand = {});
};

} // namespace catalogue
