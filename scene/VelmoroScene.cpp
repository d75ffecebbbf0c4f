/*
 * Builds the whole scene: the controllers first, then the pages, then the wiring that joins them.
 */
#include "VelmoroScene.h"

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/SceneWiring.h"
#include "scene/Theme.h"
#include "service/RequestController.h"

namespace velmoro {

void BuildVelmoroScene(Engine& engine)
{
    using namespace scene;
    SceneObject& canvas = *ui::CreateCanvas(engine, "Canvas");
    // Must come before the pages, as the settings page prints the request controller's address.
    const SceneControllers controllers = CreateControllers(engine);

    // The canvas's children in drawing order: later ones cover earlier ones.
    ScenePages pages;
    pages.imageLoader = MakeImageLoaderAnimator();
    pages.templates = BuildItemTemplates(canvas, pages.imageLoader);
    RawImage* background = ui::CreateImage(canvas, "UIBackground", theme::kBackground);
    R(*background).Stretch();
    pages.background = &background->object();
    // The ordinary pages hang under the background, so hiding that one object hides them together.
    pages.home = BuildHomePage(*pages.background, pages.imageLoader);
    pages.catalogue = BuildCataloguePage(*pages.background);
    pages.profile = BuildProfilePage(*pages.background);
    pages.settings = BuildSettingsPage(*pages.background, controllers.requests->ip);
    pages.world = BuildWorld3D(engine);
    pages.viewerWorld = BuildViewerWorld(engine, pages.world);
    pages.viewer = BuildViewerPage(canvas);
    pages.menu = BuildBottomMenu(canvas);
    pages.watch = BuildWatchPage(canvas);
    // Needs the viewer page, built above; what it adds to the canvas itself draws over the menu
    // and the watch page.
    pages.photos = BuildPhotoControls(*pages.viewer.page, canvas);
    pages.help = BuildHelpPages(canvas);
    // Last on the canvas, so it covers whatever else is showing.
    pages.popUp = BuildPopUp(canvas);

    WireScene(controllers, pages);
}

} // namespace velmoro
