#pragma once

// The scene `velmoro --demo` opens: the toolkit's demonstration scene (scene/DemoScene.h lists
// its paths), which is also the fixture of the shell's end-to-end tests.

#include "scene/DemoScene.h"

namespace velmoro {

class ShellDemoScene {
public:
    static void Build(Engine& engine) { BuildDemoScene(engine); }
};

} // namespace velmoro
