#pragma once

// The scene as JSON for outside tools, on one line: one object with the frame number, the screen size and
// every active object (own flag set) in scene order, depth first:
//
//   { "frame": 412, "screen": { "width": 1290, "height": 2796 },
//     "objects": [ { "path": "Canvas/HomePage/Content/0", "name": "0", "active": true,
//                    "visible": true, "rect": [24, 310, 1242, 620],
//                    "components": ["Button", "HomeItemController"], "text": "Summer classics",
//                    "interactable": true, "toggle": null } ] }
//
// `rect` is pixels from the top left (x, y, width, height) or null; `text`, `interactable` and
// `toggle` are null where they do not apply. The form is kept stable across versions.

#include "platform/Math.h"

#include <string>
#include <string_view>

namespace velmoro {

class Engine;
class UiInspector;

class SceneDump {
public:
    static std::string Write(const Engine& engine, const UiInspector* inspector, Vector2 screenSize);
    // A JSON string literal for `text`, quotes included; invalid UTF-8 becomes U+FFFD.
    static std::string Quote(std::string_view text);
};

} // namespace velmoro
