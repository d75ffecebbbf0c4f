#pragma once

// The scene's contracts in one place: the controllers, and which part of which page each of
// their fields refers to and each listener calls. The pages' layout is in their own files
// (Pages.h); nothing here places anything.

#include "scene/Pages.h"

namespace velmoro {

class ARcontroller;
class Engine;
class Favorites;
class PaginationController;
class ProfilController;
class RequestController;
class Screenshot;
class SocialController;
class UiController;
class WarningController;
class WatchesPageInfo;

namespace scene {

// The app's controllers, on the scene's "Controllers" object; the scene owns them.
struct SceneControllers {
    RequestController* requests = nullptr;
    UiController* ui = nullptr;
    WarningController* warning = nullptr;
    WatchesPageInfo* watchPage = nullptr;
    ARcontroller* ar = nullptr;
    ProfilController* account = nullptr;
    Favorites* favorites = nullptr;
    PaginationController* pagination = nullptr;
    Screenshot* screenshot = nullptr;
    SocialController* social = nullptr;
};
SceneControllers CreateControllers(Engine& engine);

// Every page of the built scene.
struct ScenePages {
    AnimationControllerPtr imageLoader; // the pulse every picture and loader shares
    ItemTemplates templates;
    SceneObject* background = nullptr; // holds the ordinary pages; the viewer hides it
    HomePage home;
    CataloguePage catalogue;
    ProfilePage profile;
    SettingsPage settings;
    World3D world;
    ViewerWorld viewerWorld;
    ViewerPage viewer;
    PhotoControls photos;
    BottomMenu menu;
    WatchPage watch;
    HelpPages help;
    PopUp popUp;
};

// Sets every controller's scene fields and adds the pages' listeners and per-item controllers.
void WireScene(const SceneControllers& controllers, const ScenePages& pages);

} // namespace scene
} // namespace velmoro
