#pragma once

// The one seam through which the shell gets the app's scene. The scene's controllers talk to
// the ServiceAddress installed in the engine's service registry (service/ServiceAddress.h).

namespace velmoro {

class Engine;

// Builds the shop's scene into `engine`; pass it to Engine::LoadScene.
void BuildAppScene(Engine& engine);

} // namespace velmoro
