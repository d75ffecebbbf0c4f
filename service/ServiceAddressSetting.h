#pragma once

// The settings page's row for the catalogue service's address. The field shows the stored
// address (empty: none stored) and the line under it the address in use and where it came from.
// A finished edit is checked as the command line's --service is: a good address is stored and
// used from the next start (the run keeps the service its pages and its sign-in came from), a
// bad one is refused with the check's reason and the stored one stays; an empty field removes
// the stored address, so the build's is used again.

#include "platform/Component.h"
#include "platform/Object.h"

#include <string>

namespace velmoro {

class InputField;
class TextLabel;

class ServiceAddressSetting final : public Component {
public:
    Ref<InputField> field; // weak
    Ref<TextLabel> status; // weak; what is in use, or what became of the last edit

protected:
    void Awake() override;
    void OnEnable() override;

private:
    void Apply(const std::string& text);
    void Say(std::string text, bool refused);
};

} // namespace velmoro
