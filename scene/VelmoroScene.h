#pragma once

// The app's scene, written as code: every page, item template, picture and animation
// controller, and the wiring of every controller's scene fields. Objects are named after the
// fields that refer to them, so scene paths read like the code.

namespace velmoro {

class Engine;

// Builds the scene into `engine`; pass it to Engine::LoadScene.
void BuildVelmoroScene(Engine& engine);

} // namespace velmoro
