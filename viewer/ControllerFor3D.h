#pragma once

// A control of the 3D viewer that puts the model back into its holder with a neutral pose.

#include "platform/Component.h"

namespace velmoro {

class ControllerFor3D final : public Component {
public:
    // The model becomes a child of the 3D holder at position 0, rotation 0 and scale 1, and the
    // holder's scale is 1.
    void ResetObjTransform();
};

} // namespace velmoro
