#pragma once

// The settings page's row for where AR's camera pictures come from: a camera device
// (/dev/video0), a video file or a folder of pictures; empty for the first camera there is. The
// field shows the tracking engine's source whenever the page opens; a finished edit becomes the
// source from the next AR start on and is kept in the stored settings for later runs.

#include "platform/Component.h"
#include "platform/Object.h"

namespace velmoro {

class InputField;

class ArSourceSetting final : public Component {
public:
    Ref<InputField> field; // weak

protected:
    void Awake() override;
    void OnEnable() override;

private:
    void Apply(const std::string& source);
};

} // namespace velmoro
