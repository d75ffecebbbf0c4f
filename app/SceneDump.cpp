#include "SceneDump.h"

#include "platform/Engine.h"
#include "platform/TextEngine.h"
#include "platform/UiInspector.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace velmoro {

namespace {

std::string Number(float value)
{
    // Pixels: whole numbers when they are whole, otherwise two decimals.
    if (!std::isfinite(value))
        return "0";
    double rounded = std::round(static_cast<double>(value));
    char buffer[32];
    if (std::fabs(static_cast<double>(value) - rounded) < 0.005)
        std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    return buffer;
}

std::string ShortTypeName(const Component& component)
{
    std::string name = component.TypeName();
    std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void WriteObject(const SceneObject& object, const UiInspector* inspector, Vector2 screen, bool& first,
                 std::string& out)
{
    // An inactive object is left out, but an object under it may be active itself (and then
    // listed as not visible), so the walk goes on below it.
    if (!object.activeSelf()) {
        for (std::size_t i = 0; i < object.childCount(); ++i)
            WriteObject(*object.GetChild(i), inspector, screen, first, out);
        return;
    }
    UiObjectInfo info = inspector ? inspector->Inspect(object) : UiObjectInfo{};
    auto flag = [](const std::optional<bool>& value) { return !value ? "null" : *value ? "true" : "false"; };
    out.append(first ? " " : ", ");
    first = false;
    out.append("{ \"path\": ").append(SceneDump::Quote(object.Path()));
    out.append(", \"name\": ").append(SceneDump::Quote(object.name()));
    out.append(", \"active\": true, \"visible\": ").append(object.activeInHierarchy() ? "true" : "false");
    out.append(", \"rect\": ");
    if (info.screenRect) {
        const Rect& r = *info.screenRect;
        out.append("[").append(Number(r.x)).append(", ").append(Number(screen.y - r.yMax()));
        out.append(", ").append(Number(r.width)).append(", ").append(Number(r.height)).append("]");
    } else {
        out.append("null");
    }
    out.append(", \"components\": [");
    for (std::size_t i = 0; i < object.componentCount(); ++i) {
        if (i)
            out.append(", ");
        out.append(SceneDump::Quote(ShortTypeName(*object.GetComponentAt(i))));
    }
    out.append("], \"text\": ").append(info.text ? SceneDump::Quote(*info.text) : std::string("null"));
    out.append(", \"interactable\": ").append(flag(info.interactable));
    out.append(", \"toggle\": ").append(flag(info.toggleOn)).append(" }");
    for (std::size_t i = 0; i < object.childCount(); ++i)
        WriteObject(*object.GetChild(i), inspector, screen, first, out);
}

} // namespace

std::string SceneDump::Quote(std::string_view text)
{
    std::string out = "\"";
    for (char32_t cp : DecodeUtf8(text)) {
        switch (cp) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\b': out += "\\b"; break;
        case U'\f': out += "\\f"; break;
        default:
            if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
                out += buffer;
            } else {
                out += EncodeUtf8(std::u32string_view(&cp, 1));
            }
        }
    }
    out += "\"";
    return out;
}

std::string SceneDump::Write(const Engine& engine, const UiInspector* inspector, Vector2 screenSize)
{
    std::string out = "{ \"frame\": " + std::to_string(engine.frameCount());
    out += ", \"screen\": { \"width\": " + Number(screenSize.x) + ", \"height\": " + Number(screenSize.y) + " },";
    out += " \"objects\": [";
    bool first = true;
    for (std::size_t i = 0; i < engine.rootCount(); ++i)
        WriteObject(*engine.GetRoot(i), inspector, screenSize, first, out);
    out += first ? "] }" : " ] }";
    return out;
}

} // namespace velmoro
