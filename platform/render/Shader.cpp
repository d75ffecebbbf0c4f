/*
 * Finds shaders by exact, case-sensitive name in a small fixed table.
 */
#include "Shader.h"

#include <array>

namespace velmoro {

ShaderPtr Shader::Find(std::string_view name)
{
    // Built once, on the first call, so repeated lookups of a name return the same instance.
    static const std::array<ShaderPtr, 3> registered = {
        std::make_shared<const Shader>(std::string(kStandard), 2000),
        std::make_shared<const Shader>(std::string(kUnlit), 2000),
        std::make_shared<const Shader>(std::string(kShadowDrawer), 3000),
    };
    for (const ShaderPtr& shader : registered)
        if (shader->name() == name)
            return shader;
    return nullptr;
}

} // namespace velmoro
