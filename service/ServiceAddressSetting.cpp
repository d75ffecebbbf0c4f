/*
 * Lets the service address kept in the stored settings be viewed and edited from a field. OnEnable
 * fills the field and the status line; a finished edit goes to Apply, which trims it, checks it,
 * then stores or deletes it and reports through Say. The installed ServiceAddress is only read, so
 * an edit leaves the running address alone.
 */
#include "ServiceAddressSetting.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/StoredSettings.h"
#include "platform/ui/InputField.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "service/ServiceAddress.h"

namespace velmoro {

namespace {

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For " ab " first is 1 and the last non-blank is 2, giving a length of 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

const char* OriginWords(ServiceUrlOrigin origin)
{
    switch (origin) {
    case ServiceUrlOrigin::CommandLine: return " (from --service)";
    case ServiceUrlOrigin::Environment: return " (from VELMORO_SERVICE_URL)";
    case ServiceUrlOrigin::Setting: return "";
    case ServiceUrlOrigin::Build: return " (the app's own)";
    }
    return "";
}

} // namespace

void ServiceAddressSetting::Awake()
{
    if (InputField* input = field.get())
        input->onEndEdit.AddSceneListener(WeakAction(this, &ServiceAddressSetting::Apply));
}

void ServiceAddressSetting::OnEnable()
{
    const auto* address = engine().services().TryGet<ServiceAddress>();
    const auto* settings = engine().services().TryGet<StoredSettings>();
    // A focused field is skipped so that text being typed is not overwritten.
    if (InputField* input = field.get(); input && settings && !input->isFocused())
        input->SetTextWithoutNotify(settings->GetString(kServiceUrlSetting));
    // Matches ServiceUrlOf, which falls back to the build's address when none is installed.
    const ServiceUrlOrigin origin = address ? address->origin : ServiceUrlOrigin::Build;
    Say("In use: " + ServiceUrlOf(engine().services()) + OriginWords(origin), false);
}

void ServiceAddressSetting::Apply(const std::string& text)
{
    auto* settings = engine().services().TryGet<StoredSettings>();
    if (!settings)
        return;
    const std::string url = Trimmed(text);
    const std::string stored = settings->GetString(kServiceUrlSetting);
    if (url == stored)
        return;
    const auto* address = engine().services().TryGet<ServiceAddress>();
    // Empty text means removal and must be taken before the check, since IsWebAddress refuses it.
    if (url.empty()) {
        settings->DeleteKey(kServiceUrlSetting);
    } else if (Result<void> fine = CheckServiceUrl(address, url); !fine.ok()) {
        Say(fine.error() + (stored.empty() ? "" : "; still " + stored), true);
        return;
    } else {
        settings->SetString(kServiceUrlSetting, url);
    }
    // A setting that cannot be saved says so in the log; it still holds for this run's page.
    (void)settings->Save();
    if (InputField* input = field.get())
        input->SetTextWithoutNotify(url);
    std::string said = url.empty() ? "Removed: from the next start, the app's own " + BuildServiceUrl()
                                   : "Saved: used from the next start";
    // ChooseServiceUrl ranks both of these above the setting, so the message reads, for example,
    // "Saved: used from the next start without --service."
    if (address && address->origin == ServiceUrlOrigin::CommandLine)
        said += " without --service";
    else if (address && address->origin == ServiceUrlOrigin::Environment)
        said += " without VELMORO_SERVICE_URL";
    Log::Info("service setting: ", url.empty() ? std::string("removed") : url);
    Say(said + ".", false);
}

void ServiceAddressSetting::Say(std::string text, bool refused)
{
    if (TextLabel* label = status.get()) {
        label->SetText(std::move(text));
        // Set on each call, so an earlier refusal's colour does not linger.
        label->color = refused ? theme::kError : theme::kSecondaryText;
    }
}

} // namespace velmoro
