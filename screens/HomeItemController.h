#pragma once

// The home feed item's own behaviour: the title on the left or the right of the picture,
// alternating down the feed, and a loading indicator until the picture is in (or until its
// download has found that no picture comes, and hidden the indicator).

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Task.h"

#include <string>

namespace velmoro {

class RawImage;
class SceneObject;

class HomeItemController final : public Component {
public:
    Ref<SceneObject> LeftTittle;
    Ref<SceneObject> RightTittle;
    Ref<SceneObject> loader;
    Ref<RawImage> image;

    void SetTittle(const std::string& tittle);
    // Reads the item's position when its picture arrives: even on the left, odd on the right.
    void checkTittleSide();
    Task<> CheckContentSizeFitters();

protected:
    void Start() override;

private:
    Task<> ShowLoaderUntilPicture();
};

} // namespace velmoro
