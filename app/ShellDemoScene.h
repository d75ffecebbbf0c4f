#pragma once

// A small demonstration scene that the window opens on until the app's own scene lands, and
// the fixture of the shell's end-to-end tests. Paths and what each object does:
//
//   Canvas/Background          the page colour (#F5F5F5)
//   Canvas/Header              a navy bar across the top, 64 points high
//   Canvas/Header/Title        "Velmoro", white, bold
//   Canvas/Card                a white card with rounded corners
//   Canvas/Card/TapButton      a navy button "Tap me": counts taps, shows a toast
//   Canvas/Card/Counter        "Taps: N"
//   Canvas/Card/Thanks         hidden until the first tap
//   Canvas/Card/Favorite       a toggle
//   Canvas/Card/Name           an input field; Canvas/Card/Greeting says "Hello, NAME"
//   Canvas/Card/Ring           a radial fill at 75 %
//   Canvas/List                a scroll view of rows Canvas/List/Viewport/Content/0 … 11
//   Canvas/LastLink            the last deep link that activated the app, "[none]" at first

namespace velmoro {

class Engine;

class ShellDemoScene {
public:
    static void Build(Engine& engine);
};

} // namespace velmoro
