#include "AppScene.h"

#include "ShellDemoScene.h"

namespace velmoro {

void BuildAppScene(Engine& engine) { ShellDemoScene::Build(engine); }

} // namespace velmoro
