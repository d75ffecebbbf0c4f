#pragma once

// The settings page's rows for where AR's camera pictures come from. Whenever the page opens it
// offers the first camera there is, each camera found (its name and /dev/videoN) and the demo
// video installed with the app, the one in use marked, and a video file or a folder of pictures
// picked in the file chooser (FileChooser: the desktop's, else the app's own sheet) or typed in
// the field under the rows, where no chooser can be shown. A choice is checked at once: one that cannot be used is
// refused with the reason and the source stays as it was; one that can becomes the source from
// the next AR start on, is kept in the stored settings for later runs, and the line under the
// rows confirms it.

#include "platform/Component.h"
#include "platform/FileChooser.h"
#include "platform/Object.h"

#include <string>

namespace velmoro {

class InputField;
class SceneObject;
class TextLabel;

class ArSourceSetting final : public Component {
public:
    Ref<InputField> field; // weak
    Ref<SceneObject> choices; // weak; a column the choice rows are made in
    Ref<TextLabel> status; // weak; what is in use, or what became of the last choice

protected:
    void Awake() override;
    void OnEnable() override;

private:
    void Choose(const std::string& source, const std::string& label);
    void ShowChoices();
    void Pick(FileChooser::Pick pick);
    // Without the desktop's dialog the field under the rows takes the path.
    void TypeInstead(const std::string& why);
    std::string current() const;
    void Say(std::string text, bool refused);
};

} // namespace velmoro
