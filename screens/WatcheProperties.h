#pragma once

// Data of a watches-list item template: its loading indicator and its "Try on" button.

#include "platform/Component.h"
#include "platform/Object.h"

namespace velmoro {

class Button;
class SceneObject;

class WatcheProperties final : public Component {
public:
    Ref<SceneObject> loader;
    Ref<Button> tryWatche;
};

} // namespace velmoro
