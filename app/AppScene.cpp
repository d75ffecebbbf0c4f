/*
 * Hands the engine straight to BuildVelmoroScene and adds nothing of its own.
 */
#include "AppScene.h"

#include "scene/VelmoroScene.h"

namespace velmoro {

void BuildAppScene(Engine& engine) { BuildVelmoroScene(engine); }

} // namespace velmoro
