#pragma once

// A small demonstration scene of the UI toolkit and the animation state machines: a phone-sized
// portrait page with a title, a UTF-8 label, buttons, a toggle, an input field and a password
// field, a filled progress ring, a picture made in code, a vertical scroll view of 30 items
// (picture and two labels each) and a panel that slides in and out by the bool pattern.
//
// It serves the desktop shell and the automation driver as a fixture: the object paths below
// stay as they are.
//   Canvas/Demo/Title, Canvas/Demo/Price, Canvas/Demo/Status
//   Canvas/Demo/Buttons/OpenPanel, Canvas/Demo/Buttons/Count, Canvas/Demo/Buttons/Disabled
//   Canvas/Demo/Favorite, Canvas/Demo/Email, Canvas/Demo/Password
//   Canvas/Demo/Progress (child 1 the fill, child 2 the percentage), Canvas/Demo/Picture
//   Canvas/Demo/ScrollView/Viewport/Content/<0..29>/{Picture,Name,Price}
//   Canvas/Panel (slides in on "OpenPanel", out on "ClosePanel"), Canvas/Panel/Close

#include <string>

namespace velmoro {

class Engine;

// Builds the scene into `engine`; call inside Engine::LoadScene.
void BuildDemoScene(Engine& engine);

inline constexpr int kDemoItemCount = 30;
inline constexpr const char* kDemoUtf8Text = "Z\u00fcrich \u00b7 1 250 \u20ac \u00b7 \u231a";

} // namespace velmoro
