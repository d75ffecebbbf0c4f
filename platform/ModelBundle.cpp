/*
 * Hands out the children of a holder object as the bundle's assets, and destroys that holder on
 * unload.
 */
#include "ModelBundle.h"

#include "SceneObject.h"

namespace velmoro {

ModelBundle::ModelBundle(SceneObject* holder) : holder_(holder) {}

ModelBundle::~ModelBundle() { Unload(false); }

std::vector<SceneObject*> ModelBundle::LoadAllAssets() const
{
    std::vector<SceneObject*> assets;
    if (SceneObject* holder = holder_.get())
        for (std::size_t i = 0; i < holder->childCount(); ++i)
            assets.push_back(holder->GetChild(i));
    return assets;
}

void ModelBundle::Unload(bool)
{
    if (SceneObject* holder = holder_.get())
        holder->Destroy();
    // Cleared at once, so loaded() turns false now and a second Unload does nothing.
    holder_ = nullptr;
}

} // namespace velmoro
