#pragma once

// Shaders by name. A shader here is what a material says about how it is drawn; the renderer
// backend holds the GPU program for each name it knows. The app's shaders are registered once,
// for the process: the lit metallic-roughness one that models load with, an unlit one, and the
// shadow catcher that AR puts under a model.

#include <memory>
#include <string>
#include <string_view>

namespace velmoro {

class Shader {
public:
    // The names of the built-in shaders.
    static constexpr std::string_view kStandard = "Velmoro/Standard";
    static constexpr std::string_view kUnlit = "Velmoro/Unlit";
    static constexpr std::string_view kShadowDrawer = "Velmoro/ShadowDrawer";

    explicit Shader(std::string name, int renderQueue) : name_(std::move(name)), renderQueue_(renderQueue) {}

    const std::string& name() const { return name_; }
    // The queue a material takes when it is given this shader and has no queue of its own.
    int renderQueue() const { return renderQueue_; }

    // The registered shader of that name, or null.
    static std::shared_ptr<const Shader> Find(std::string_view name);

private:
    std::string name_;
    int renderQueue_;
};

using ShaderPtr = std::shared_ptr<const Shader>;

} // namespace velmoro
