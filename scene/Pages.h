#pragma once

// The scene's pages, one builder each, in the file named after the page. A builder lays its
// page out under the parent it is given and returns the parts that code reaches: the wiring
// (SceneWiring.cpp) hands those to the controllers' fields and listeners, so the layout files
// set no controller's field and the contracts stand in one place. (The slides' state machines
// are the pages' own, with the hook that makes their bools one-shot triggers.) Pointers are to
// objects the builder has just made; the scene owns them all.

#include "platform/Texture.h"
#include "platform/anim/AnimationController.h"
#include "platform/render/RenderTexture.h"

#include <array>
#include <string>

namespace velmoro {

class AnimationStateMachine;
class Button;
class Camera;
class Engine;
class InputField;
class MarkerTracking;
class MeshRenderer;
class ObjectRotation;
class RawImage;
class SceneObject;
class ScrollView;
class TextLabel;
class Toggle;
class TouchGesturesDetector;

namespace scene {

// The inactive holder of the item templates that the screens copy into their lists.
struct ItemTemplates {
    SceneObject* holder = nullptr;
    // Home feed card: picture (child 0), the left and right title plates (children 1 and 2).
    SceneObject* homeItem = nullptr;
    SceneObject* homeLeftTitle = nullptr;
    SceneObject* homeRightTitle = nullptr;
    SceneObject* homeLoader = nullptr;
    // Shop and brand tile: its own image is its picture.
    SceneObject* shopOrBrandTile = nullptr;
    // Category tile: picture (child 0), the name (child 1).
    SceneObject* categoryTile = nullptr;
    // Watches-list row: picture button (child 0), info (child 1), toggle and "Try on".
    SceneObject* watchesRow = nullptr;
    SceneObject* watchesRowLoader = nullptr;
    Button* watchesRowTryOn = nullptr;
    // Watch page info row: label (child 0), value (child 1).
    SceneObject* watchInfoRow = nullptr;
    // Favorites and orders row: child 0 holds picture, info and toggle.
    SceneObject* favoritesRow = nullptr;
};
ItemTemplates BuildItemTemplates(SceneObject& canvas, const AnimationControllerPtr& loader);

struct HomePage {
    SceneObject* page = nullptr;
    SceneObject* feed = nullptr; // the feed's content, where the cards go
    SceneObject* loader = nullptr;
};
HomePage BuildHomePage(SceneObject& parent, const AnimationControllerPtr& loader);

struct CataloguePage {
    SceneObject* page = nullptr;
    // The tab header: one button per tab, named as the tab is ("Categories", "Shops", "Brands").
    SceneObject* tabHeader = nullptr;
    std::array<Button*, 3> tabs{};
    InputField* search = nullptr;
    // The row of the three grids that slides with the tabs, and each grid's scroll and content.
    SceneObject* tabRow = nullptr;
    std::array<ScrollView*, 3> grids{};
    SceneObject* categoriesContent = nullptr;
    SceneObject* shopsContent = nullptr;
    SceneObject* brandsContent = nullptr;
    // The watches list that slides in over the tabs.
    ScrollView* watchesScroll = nullptr;
    SceneObject* watchesContent = nullptr;
    TextLabel* watchesTitle = nullptr;
    TextLabel* watchesPlaceholder = nullptr; // hidden; child 0 of the list's viewport
    Button* watchesBack = nullptr;
    AnimationStateMachine* listSwitcher = nullptr;
};
CataloguePage BuildCataloguePage(SceneObject& parent);

struct ProfilePage {
    SceneObject* page = nullptr;
    // Log-in form.
    SceneObject* signIn = nullptr;
    InputField* email = nullptr;
    InputField* password = nullptr;
    Button* logIn = nullptr;
    Button* toSignUp = nullptr;
    // Sign-up form.
    SceneObject* signUp = nullptr;
    InputField* fullName = nullptr;
    InputField* newEmail = nullptr;
    InputField* newPassword = nullptr;
    InputField* confirmPassword = nullptr;
    Button* signUpButton = nullptr;
    Button* toSignIn = nullptr;
    // The profile view.
    SceneObject* main = nullptr;
    TextLabel* userName = nullptr;
    TextLabel* userEmail = nullptr;
    SceneObject* listSwitcher = nullptr; // the Favorites and Orders tabs
    Button* favoritesTab = nullptr;
    Button* ordersTab = nullptr;
    // Each list's scroll view, and its viewport: the empty-list placeholder (child 0), then the
    // rows' container (child 1).
    SceneObject* favoritesScroll = nullptr;
    SceneObject* favoritesViewport = nullptr;
    SceneObject* ordersScroll = nullptr;
    SceneObject* ordersViewport = nullptr;
    Button* logOut = nullptr;
};
ProfilePage BuildProfilePage(SceneObject& parent);

struct SettingsPage {
    SceneObject* page = nullptr;
    Button* showHelp = nullptr;
    // AR try-on: the printable marker, and where the camera pictures come from.
    Button* printMarker = nullptr;
    SceneObject* arChoices = nullptr; // the sources offered, made when the page opens
    InputField* arSource = nullptr;
    TextLabel* arStatus = nullptr;
    // The catalogue service: the stored address, and the line saying what is in use.
    InputField* serviceUrl = nullptr;
    TextLabel* serviceStatus = nullptr;
};
// `serviceAddress` is shown as the service the app talks to.
SettingsPage BuildSettingsPage(SceneObject& parent, const std::string& serviceAddress);

struct WatchPage {
    SceneObject* page = nullptr;
    Button* back = nullptr; // child 0
    SceneObject* progress = nullptr; // track, fill (child 1), percentage (child 2)
    RawImage* picture = nullptr; // in the preview; hidden until a watch's picture is in
    RawImage* modelView = nullptr; // over the preview's picture, shows the model once it is in
    ObjectRotation* preview = nullptr; // the preview takes touches that turn and scale the model
    SceneObject* details = nullptr; // the scroll view's content
    TextLabel* name = nullptr;
    TextLabel* price = nullptr;
    TextLabel* description = nullptr;
    SceneObject* infoPanel = nullptr; // heading and rule, then the info rows
    Button* buy = nullptr;
    Button* tryOn = nullptr;
};
WatchPage BuildWatchPage(SceneObject& canvas);

struct ViewerPage {
    SceneObject* page = nullptr;
    ObjectRotation* touchArea = nullptr; // child 0: where touches turn the model
    Button* back = nullptr; // child 1
    // The AR prompt: the hint to find the marker, or why there is no camera picture.
    SceneObject* scanMarker = nullptr;
    SceneObject* promptCard = nullptr;
    TextLabel* promptText = nullptr;
    SceneObject* noCameraCard = nullptr;
    TextLabel* noCameraText = nullptr;
    Button* noCameraView3D = nullptr;
    Button* view3D = nullptr; // from AR to the 3D view
    // The AR/photo button and the machine of its two faces.
    Button* photoAr = nullptr;
    AnimationStateMachine* photoArSwitch = nullptr;
};
ViewerPage BuildViewerPage(SceneObject& canvas);

// The viewer's photo controls (in ViewerPage.cpp): on its page the invitation to try the watch
// on, and on the canvas, over the bottom menu and the watch page, the panel that shows a photo
// once it is taken, with save, share and close.
struct PhotoControls {
    Button* shareWatch = nullptr;
    SceneObject* panel = nullptr;
    RawImage* preview = nullptr;
    Button* save = nullptr;
    Button* share = nullptr;
    Button* close = nullptr;
};
PhotoControls BuildPhotoControls(SceneObject& viewerPage, SceneObject& canvas);

// The 3D world, a root of its own apart from every page, so the model spins and draws
// whichever page shows it: the model holder at the origin (a watch lies flat in it, dial up) and
// the AR camera, which draws the watch page's preview into `preview`.
struct World3D {
    SceneObject* root = nullptr;
    SceneObject* modelHolder = nullptr;
    Camera* camera = nullptr;
    RenderTexturePtr preview;
    TouchGesturesDetector* gesturesDetector = nullptr; // the viewer's touch areas listen to it
};
World3D BuildWorld3D(Engine& engine);

// The viewer's side of the 3D world (in ViewerPage.cpp): its own camera, the tracking on the AR
// camera, and the marker's target with the model's holder in AR.
struct ViewerWorld {
    Camera* camera3D = nullptr;
    MarkerTracking* tracking = nullptr;
    SceneObject* markerTarget = nullptr; // kept on the printed marker while it is tracked
    SceneObject* holderOnMarker = nullptr; // ARObjectParentInAr, scale 0.01
    MeshRenderer* cylinder = nullptr;
};
ViewerWorld BuildViewerWorld(Engine& engine, const World3D& world);

struct BottomMenu {
    struct Entry {
        Button* button = nullptr;
        RawImage* icon = nullptr;
        TextLabel* caption = nullptr;
    };
    SceneObject* menu = nullptr;
    Entry home, catalogue, profile, settings;
};
BottomMenu BuildBottomMenu(SceneObject& canvas);

struct HelpPages {
    SceneObject* overlay = nullptr; // over everything while the help shows
    SceneObject* panel = nullptr;
    ScrollView* pager = nullptr;
    SceneObject* dots = nullptr;
    SceneObject* highlight = nullptr; // the current page's dot
    SceneObject* texts = nullptr;
    Button* skip = nullptr;
};
HelpPages BuildHelpPages(SceneObject& canvas);

struct PopUp {
    SceneObject* root = nullptr; // the dimmed layer with the card
    RawImage* picture = nullptr;
    TextLabel* text = nullptr;
    Button* button = nullptr;
    Button* close = nullptr;
    TexturePtr noConnection; // shown on connectivity failures
    TexturePtr logIn; // shown when favorites need a log-in
};
PopUp BuildPopUp(SceneObject& canvas);

} // namespace scene
} // namespace velmoro
