#pragma once

// Sizes an object offers to the layout group of its parent, overriding what its content would
// give. A value below 0 means "not set": the content's own size counts (a text label's text,
// a nested group's children). ignoreLayout takes the object out of its parent's group entirely,
// leaving it placed by its own anchors.

#include "platform/ui/UiComponent.h"

namespace velmoro {

class LayoutSizeHint final : public UiComponent {
public:
    float minWidth = -1.0f;
    float minHeight = -1.0f;
    float preferredWidth = -1.0f;
    float preferredHeight = -1.0f;
    float flexibleWidth = -1.0f;
    float flexibleHeight = -1.0f;
    bool ignoreLayout = false;

    UiRole role() const override { return UiRole::SizeHint; }
};

} // namespace velmoro
