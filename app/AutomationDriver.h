#pragma once

// The automation driver: how tests and people drive the app from outside, one command a line.
// Every command is answered by one line, "ok" or "error: …" (dump without a file prints its
// JSON line first). Commands that need frames step them through the host, so a tap is a real
// press and release routed through the input phase like a finger.
//
//   tap PATH                      press and release at the centre of the object's screen rect
//   type PATH TEXT                tap the field, then type TEXT (the rest of the line)
//   drag PATH DX DY [FRAMES]      press at the centre, move by DX, DY pixels (y down) over
//                                 FRAMES frames (10), release
//   pinch PATH AMOUNT             two fingers about the centre, their distance changing by AMOUNT
//                                 pixels over 10 frames (positive spreads)
//   wheel PATH NOTCHES [sideways] turn the mouse wheel over the object's centre for one frame:
//                                 NOTCHES > 0 away from the user (toward the content's top or,
//                                 sideways, to the right); a list pages on once the wheel has
//                                 rested (wait a few frames)
//   key NAME                      press an editing or navigation key for one frame: enter,
//                                 space, escape, tab, shift+tab, backspace, delete, left, right,
//                                 up, down, home, end, select-all, ctrl+w (close or back),
//                                 ctrl+q (quits the app, as the quit command does)
//   wait FRAMES                   step frames
//   wait-for PATH [visible|hidden] [MAX_FRAMES]
//                                 step frames until the object is visible (or hidden or gone),
//                                 at most MAX_FRAMES (600)
//   link URL                      raise the deep-link activation event
//   dump [FILE]                   the scene as JSON (see SceneDump)
//   screenshot FILE [window]      the last drawn frame as PNG: the phone's screen, or with
//                                 "window" the whole window as shown, bars beside it included
//   tasks                         the running tasks, one a line before "ok": the owner's path,
//                                 its class and the task's name with those it awaits, by tabs
//   orientation NAME              hold the phone so: portrait, upside-down, landscape-left,
//                                 landscape-right, face-up or face-down
//   quit
//
// PATH is the names from the root joined by "/"; a PATH or TEXT with spaces goes in double
// quotes (\" and \\ inside). Blank lines and lines starting with # are skipped unanswered.

#include "platform/Input.h"
#include "platform/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

class Engine;
class UiInspector;

// What the driver needs from the shell.
class DriverHost {
public:
    virtual ~DriverHost() = default;
    virtual Engine& engine() = 0;
    // Runs one whole frame (input, the engine's phases, drawing).
    virtual void StepFrame() = 0;
    virtual Vector2 screenSize() const = 0;
    virtual float pixelsPerPoint() const = 0;
    // Delivers a link through the activation event in the next frame's services phase.
    virtual void QueueLink(const std::string& url) = 0;
    // Writes the last drawn frame as PNG: the phone's screen, or the whole window as shown.
    enum class Shot { Screen, Window };
    virtual Result<void> SaveScreenshot(const std::filesystem::path& file, Shot shot) = 0;
};

struct DriverReply {
    bool ok = true;
    bool quit = false;
    bool answered = true; // false for blank lines and comments
    std::string message; // the error, without "error: "
    std::string output; // printed before "ok" (dump to standard output)
};

class AutomationDriver {
public:
    using Shot = DriverHost::Shot;
    static constexpr int kDefaultDragFrames = 10;
    static constexpr int kPinchFrames = 10;
    static constexpr int kDefaultWaitForFrames = 600;
    static constexpr int kMaxFrames = 1000000;
    // Logical pixels a wheel notch scrolls, as the window's wheel does.
    static constexpr float kWheelNotch = 60.0f;

    explicit AutomationDriver(DriverHost& host) : host_(host) {}

    DriverReply Execute(std::string_view line);

    // Called by the shell's input phase after the real devices: adds this frame's synthetic
    // touches and text, then forgets them.
    void ContributeInput(InputState& state);

    // Splits a command line into words; double quotes group, with \" and \\ inside. Empty when
    // a quote is left open.
    static std::optional<std::vector<std::string>> Split(std::string_view line);

private:
    struct Frame {
        std::vector<Touch> touches;
        bool primaryReleased = false;
        std::string text;
        Vector2 wheel{0.0f};
        Vector2 wheelPosition{0.0f};
        std::vector<KeyPress> keys;
    };

    DriverReply Tap(const std::string& path);
    DriverReply Type(const std::string& path, const std::string& text);
    DriverReply Drag(const std::string& path, float dx, float dy, int frames);
    DriverReply Pinch(const std::string& path, float amount);
    DriverReply Wheel(const std::string& path, float notches, bool sideways);
    DriverReply WaitFor(const std::string& path, bool visible, int maxFrames);
    DriverReply Dump(const std::vector<std::string>& args);
    DriverReply Tasks();

    // The centre of a visible object's screen rect, or the reason it has none.
    Result<Vector2> Target(const std::string& path);
    const UiInspector* inspector();
    static Frame TouchFrame(std::vector<Touch> touches, bool released = false);
    void Run(Frame frame);

    DriverHost& host_;
    std::optional<Frame> pending_;
};

} // namespace velmoro
