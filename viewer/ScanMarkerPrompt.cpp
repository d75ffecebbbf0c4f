/*
 * Polls the marker tracking each frame and picks which card is shown and what it says. Update
 * rebuilds everything from the current status and keeps no state of its own, while Show and Say
 * write only on a change.
 */
#include "ScanMarkerPrompt.h"

#include "platform/SceneObject.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/ui/TextLabel.h"
#include "viewer/ARcontroller.h"

#include <string>

namespace velmoro {

namespace {

void Show(const Ref<SceneObject>& object, bool shown)
{
    if (SceneObject* o = object.get(); o && o->activeSelf() != shown)
        o->SetActive(shown);
}

void Say(const Ref<TextLabel>& label, std::string_view text)
{
    if (TextLabel* l = label.get(); l && l->text() != text)
        l->SetText(std::string(text));
}

} // namespace

void ScanMarkerPrompt::Update()
{
    ARcontroller* ar = ARcontroller::Instance.get();
    const MarkerTracking* tracking = ar ? ar->tracking() : nullptr;
    // A missing controller or tracking component counts as unavailable, so the no-camera card also
    // covers that case.
    const TrackingStatus status = tracking ? tracking->status() : TrackingStatus::Unavailable;
    const bool unavailable = status == TrackingStatus::Unavailable;
    Show(noCameraCard, unavailable);
    if (unavailable)
        Say(noCameraText,
            tracking && !tracking->message().empty() ? std::string_view(tracking->message()) : kNoTracking);
    // At most one of the two cards is up, and neither once the marker is found.
    Show(promptCard, !unavailable && !(tracking && tracking->markerFound()));
    Say(promptText, status == TrackingStatus::Running ? kScan : kStarting);
}

} // namespace velmoro
