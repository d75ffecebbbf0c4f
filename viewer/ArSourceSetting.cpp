/*
 * Moves the AR camera source between a text field and the tracking engine: enabling copies the
 * engine's value into the field, and a finished edit goes through Apply to the engine and the
 * stored settings.
 */
#include "ArSourceSetting.h"

#include "platform/Engine.h"
#include "platform/StoredSettings.h"
#include "platform/ar/ArTracking.h"
#include "platform/ui/InputField.h"

#include <string>

namespace velmoro {

void ArSourceSetting::Awake()
{
    if (InputField* input = field.get())
        input->onEndEdit.AddSceneListener([self = Ref<ArSourceSetting>(this)](const std::string& text) {
            // The Ref is looked up on each call, so an edit reported after this component is gone
            // does nothing.
            if (ArSourceSetting* setting = self.get())
                setting->Apply(text);
        });
}

void ArSourceSetting::OnEnable()
{
    InputField* input = field.get();
    auto* tracking = engine().services().TryGet<ArTrackingEngine>();
    if (input && tracking && !input->isFocused())
        input->SetText(tracking->source());
}

void ArSourceSetting::Apply(const std::string& text)
{
    // Pasted paths often carry spaces or a line end around them.
    const auto first = text.find_first_not_of(" \t\r\n");
    // " /dev/video0\n" has first 1 and last 11, so 11 characters are kept. Text of blanks alone
    // becomes empty here, because substr from npos would throw.
    const std::string source =
        first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (auto* tracking = engine().services().TryGet<ArTrackingEngine>())
        tracking->SetSource(source);
    if (auto* settings = engine().services().TryGet<StoredSettings>()) {
        settings->SetString(kArSourceSetting, source);
        (void)settings->Save(); // a setting that cannot be saved still holds for this run
    }
}

} // namespace velmoro
