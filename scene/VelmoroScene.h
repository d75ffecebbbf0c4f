#pragma once

// The app's scene, written as code: every page in its own file (scene/Pages.h lists them), the
// item templates, and the wiring of every controller's scene fields (scene/SceneWiring.h).
// Objects are named after the fields that refer to them, so scene paths read like the code.

namespace velmoro {

class Engine;

// Builds the scene into `engine`; pass it to Engine::LoadScene.
void BuildVelmoroScene(Engine& engine);

} // namespace velmoro
