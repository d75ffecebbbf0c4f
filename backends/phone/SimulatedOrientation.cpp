/*
 * Keeps two plain values, how the device is held and which screen orientation was asked for, and
 * hands them out through the engine's service registry. Arrow keys end in SetDeviceOrientation,
 * while Parse and NameOf translate between values and text through one table. Install stores a raw
 * Engine pointer that the destructor uses again, so the engine must outlive this object.
 */
#include "SimulatedOrientation.h"

#include "platform/Engine.h"
#include "platform/Log.h"

#include <array>
#include <utility>

namespace velmoro {

namespace {

constexpr std::array<std::pair<DeviceOrientation, std::string_view>, 7> kNames{{
    {DeviceOrientation::Unknown, "unknown"},
    {DeviceOrientation::Portrait, "portrait"},
    {DeviceOrientation::PortraitUpsideDown, "upside-down"},
    {DeviceOrientation::LandscapeLeft, "landscape-left"},
    {DeviceOrientation::LandscapeRight, "landscape-right"},
    {DeviceOrientation::FaceUp, "face-up"},
    {DeviceOrientation::FaceDown, "face-down"},
}};

} // namespace

SimulatedOrientation::~SimulatedOrientation()
{
    if (!engine_)
        return;
    // Each slot is cleared only while it still points here, so a service registered later by
    // someone else stays in place.
    ServiceRegistry& services = engine_->services();
    if (services.TryGet<OrientationService>() == this)
        services.Set<OrientationService>(nullptr);
    if (services.TryGet<SimulatedOrientation>() == this)
        services.Set<SimulatedOrientation>(nullptr);
}

void SimulatedOrientation::Install(Engine& engine)
{
    engine_ = &engine;
    engine.services().Set<OrientationService>(this);
    engine.services().Set<SimulatedOrientation>(this);
}

void SimulatedOrientation::SetScreenOrientation(ScreenOrientation orientation)
{
    if (orientation != screen_)
        Log::Info("screen: orientation ",
                  orientation == ScreenOrientation::Portrait ? "fixed to portrait" : "follows the device");
    screen_ = orientation;
}

void SimulatedOrientation::SetDeviceOrientation(DeviceOrientation orientation)
{
    if (orientation != device_)
        Log::Info("device: held ", NameOf(orientation));
    device_ = orientation;
}

// Horizontal wins when both are set: (-1, 1) gives landscape-left. (0, 0) changes nothing.
void SimulatedOrientation::OnArrowKey(int dx, int dy)
{
    if (dx < 0)
        SetDeviceOrientation(DeviceOrientation::LandscapeLeft);
    else if (dx > 0)
        SetDeviceOrientation(DeviceOrientation::LandscapeRight);
    else if (dy > 0)
        SetDeviceOrientation(DeviceOrientation::Portrait);
    else if (dy < 0)
        SetDeviceOrientation(DeviceOrientation::PortraitUpsideDown);
}

// Matches the whole name with exact case, so "Portrait" gives nullopt, while "unknown" is a valid
// name and gives Unknown.
std::optional<DeviceOrientation> SimulatedOrientation::Parse(std::string_view name)
{
    for (const auto& [orientation, text] : kNames)
        if (text == name)
            return orientation;
    return std::nullopt;
}

std::string_view SimulatedOrientation::NameOf(DeviceOrientation orientation)
{
    for (const auto& [value, text] : kNames)
        if (value == orientation)
            return text;
    // Reached for a value that has no entry in the table.
    return "unknown";
}

} // namespace velmoro
