#pragma once

// The demonstration scene of the UI toolkit and the animation state machines, on a phone-sized
// portrait page: the page `velmoro --demo` opens, and the fixture of the shell's end-to-end tests
// and the toolkit's own. Its paths, texts and places stay as they are; what each object does:
//
//   Canvas/Background          the page colour (#F5F5F5), the whole screen
//   Canvas/Header              a navy bar across the top, 64 points high
//   Canvas/Header/Picture      a watch dial drawn in code
//   Canvas/Header/Title        "Velmoro", white, bold
//   Canvas/Card                a white card with rounded corners, 84 points from the top
//   Canvas/Card/TapButton      a navy button "Tap me": counts taps, shows a toast
//   Canvas/Card/Counter        "Taps: N"
//   Canvas/Card/Thanks         hidden until the first tap
//   Canvas/Card/Favorite       a toggle
//   Canvas/Card/Status         what the last tap did ("Tapped 2 times", "Added to favorites")
//   Canvas/Card/Name           an input field; Canvas/Card/Greeting says "Hello, NAME"
//   Canvas/Card/Email          an input field; Canvas/Card/Password one that hides what is typed
//   Canvas/Card/Ring           a progress ring: child 0 the track, child 1 the radial fill,
//                              child 2 the percentage; it fills in four seconds, holds a second,
//                              and starts again
//   Canvas/Card/Price          a UTF-8 label (kDemoUtf8Text)
//   Canvas/Card/OpenPanel      slides the panel in; Canvas/Card/Disabled a button that is not
//                              interactable
//   Canvas/LastLink            the last deep link that activated the app, "[none]" at first
//   Canvas/List                a scroll view of kDemoItemCount watches:
//                              Canvas/List/Viewport/Content/<0..29>/{Picture,Name,Price}
//   Canvas/Panel               over everything, outside the screen on the right until it slides
//                              in (bool "OpenPanel"), and out again (bool "ClosePanel")
//   Canvas/Panel/Close         slides the panel out

namespace velmoro {

class Engine;

// Builds the scene into `engine`; pass it to Engine::LoadScene.
void BuildDemoScene(Engine& engine);

inline constexpr int kDemoItemCount = 30;
inline constexpr const char* kDemoUtf8Text = "Z\u00fcrich \u2192 Gen\u00e8ve \u00b7 1 250 \u20ac";

} // namespace velmoro
