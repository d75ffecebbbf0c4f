/*
 * Builds the JSON text by appending to one string while walking the scene. Write opens the outer
 * object, sends each root through WriteObject and closes the array; WriteObject adds an entry for
 * an active object and then recurses into the children, passing on the same output string and the
 * same comma flag. The inspector supplies the screen rectangle, text and control states, while
 * objects without a UiRect also get their pose and renderer.
 */
#include "SceneDump.h"

#include "platform/Engine.h"
#include "platform/TextEngine.h"
#include "platform/UiInspector.h"
#include "platform/render/Renderer.h"
#include "platform/ui/UiRect.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace velmoro {

namespace {

// NaN and infinity have no JSON form, so they become 0. Within 0.005 of a whole number the
// decimals go: 12.004 gives 12, while 12.25 stays 12.25.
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

// Metres and degrees: up to five significant digits.
std::string Precise(float value)
{
    if (!std::isfinite(value))
        return "0";
    char buffer[32];
    // 1234.567 becomes 1234.6, and 0.000012345 becomes 1.2345e-05, which is still a valid JSON
    // number.
    std::snprintf(buffer, sizeof buffer, "%.5g", static_cast<double>(value));
    return buffer;
}

void AppendTriple(std::string& out, Vector3 v)
{
    out.append("[")
        .append(Precise(v.x))
        .append(", ")
        .append(Precise(v.y))
        .append(", ")
        .append(Precise(v.z))
        .append("]");
}

// Objects of the 3D world (no layout rect): their local pose; renderers: what and where they
// draw.
void Write3D(const SceneObject& object, std::string& out)
{
    const Transform& t = object.transform();
    out.append(", \"transform\": { \"position\": ");
    AppendTriple(out, t.localPosition);
    out.append(", \"rotation\": ");
    AppendTriple(out, t.GetLocalEulerAngles());
    out.append(", \"scale\": ");
    AppendTriple(out, t.localScale);
    out.append(" }");
    // With no renderer the key is left out altogether rather than written as null.
    const Renderer* renderer = object.GetComponent<Renderer>();
    if (!renderer)
        return;
    const Bounds bounds = renderer->bounds();
    const Material* material = renderer->material();
    out.append(", \"renderer\": { \"bounds\": ");
    // Two corners, min then max; empty bounds become null so that a reader doesn't take them for a
    // box.
    if (bounds.empty()) {
        out.append("null");
    } else {
        out.append("[");
        AppendTriple(out, bounds.min);
        out.append(", ");
        AppendTriple(out, bounds.max);
        out.append("]");
    }
    out.append(", \"shader\": ");
    out.append(material && material->shader() ? SceneDump::Quote(material->shader()->name()) : std::string("null"));
    out.append(", \"queue\": ").append(material ? std::to_string(material->renderQueue()) : std::string("null"));
    out.append(", \"layer\": ").append(std::to_string(object.layer()));
    out.append(", \"enabled\": ").append(renderer->enabled() ? "true" : "false").append(" }");
}

std::string ShortTypeName(const Component& component)
{
    std::string name = component.TypeName();
    // For velmoro::Button the last "::" is at index 7, so the short name starts at 9.
    std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// `first` is shared by the whole walk, since the entries form one flat array: whichever object is
// written first, at whatever depth, goes without the comma.
void WriteObject(const SceneObject& object, const UiInspector* inspector, Vector2 screen, bool& first, std::string& out)
{
    // An inactive object is left out, but an object under it may be active itself (and then
    // listed as not visible), so the walk goes on below it.
    if (!object.activeSelf()) {
        for (std::size_t i = 0; i < object.childCount(); ++i)
            WriteObject(*object.GetChild(i), inspector, screen, first, out);
        return;
    }
    UiObjectInfo info = inspector ? inspector->Inspect(object) : UiObjectInfo{};
    // Unset is null, so a reader can tell an object that is no toggle from a toggle that is off.
    auto flag = [](const std::optional<bool>& value) { return !value ? "null" : *value ? "true" : "false"; };
    out.append(first ? " " : ", ");
    first = false;
    out.append("{ \"path\": ").append(SceneDump::Quote(object.Path()));
    out.append(", \"name\": ").append(SceneDump::Quote(object.name()));
    out.append(", \"active\": true, \"visible\": ").append(object.activeInHierarchy() ? "true" : "false");
    out.append(", \"rect\": ");
    if (info.screenRect) {
        const Rect& r = *info.screenRect;
        // The rectangle's y grows upwards and the dump's downwards, so the top edge is measured
        // from the screen's top: on a screen 2796 high, y 1866 and height 620 give yMax 2486 and a
        // dumped y of 310.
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
    out.append(", \"toggle\": ").append(flag(info.toggleOn));
    if (!object.GetComponent<UiRect>())
        Write3D(object, out);
    // The entry is closed before the children are written: they follow as siblings, and `path`
    // carries the nesting.
    out.append(" }");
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
            // JSON demands escapes below 0x20; the other three are legal unescaped, but U+2028 and
            // U+2029 are Unicode line separators and the dump stays on one line. No value here
            // needs more than four hex digits, so six characters and the terminator fit the
            // buffer.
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
    // Still true after the walk means that no entry was written, and the array closes as [].
    out += first ? "] }" : " ] }";
    return out;
}

} // namespace velmoro
