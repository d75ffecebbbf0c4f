#pragma once

// The one seam through which the shell gets the app's scene, and the service address the
// scene's controllers talk to.

#include <string>

namespace velmoro {

class Engine;

// The catalogue service the scene built next talks to (the shell's --service, or the build's).
void UseServiceAddress(const std::string& url);

// Builds the shop's scene into `engine`; pass it to Engine::LoadScene.
void BuildAppScene(Engine& engine);

} // namespace velmoro
