#include "AppScene.h"

#include "scene/VelmoroScene.h"
#include "service/RequestController.h"

namespace velmoro {

void UseServiceAddress(const std::string& url) { RequestController::DefaultServiceAddress() = url; }

void BuildAppScene(Engine& engine) { BuildVelmoroScene(engine); }

} // namespace velmoro
