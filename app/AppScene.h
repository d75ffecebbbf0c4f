#pragma once

// The one seam through which the shell gets its scene. It builds the demonstration scene for
// now; the app's own scene takes its place here.

namespace velmoro {

class Engine;

void BuildAppScene(Engine& engine);

} // namespace velmoro
