/*
 * Forwards the request to the RenderAssets service and does nothing when none is installed.
 */
#include "RenderAssets.h"

#include "platform/Engine.h"

namespace velmoro::Resources {

void UnloadUnusedAssets(Engine& engine)
{
    if (RenderAssets* assets = engine.services().TryGet<RenderAssets>())
        assets->UnloadUnusedAssets();
}

} // namespace velmoro::Resources
