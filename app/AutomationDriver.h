#pragma once

// The automation driver: how tests and people drive the app from outside, one command a line.
// Every command is answered by one line, "ok" or "error: …" (dump without a file prints its
// JSON line first). Commands that need frames step them through the host, so a tap is a real
// press and release routed through the input phase like a finger.
//
// The commands are one table (Commands(), in AutomationDriver.cpp): each with its name, its usage
// line, what it does and how many words it takes, and what runs it. Execute dispatches through
// it, a wrong count of words is answered with its usage line, and `velmoro --help` lists it
// (Help()). They tap, type, drag, pinch and turn the wheel over an object; press a key; wait for
// frames or for an object to show; raise a link; dump the scene as JSON; take a screenshot; list
// the running tasks; hold the phone in an orientation; quit.
//
// PATH is the names from the root joined by "/"; a PATH or TEXT with spaces goes in double
// quotes (\" and \\ inside). Blank lines and lines starting with # are skipped unanswered.

#include "platform/Input.h"
#include "platform/Result.h"

#include <filesystem>
#include <optional>
#include <span>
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

    // The commands' usage lines, each with what it does beside it, for the command line's help.
    static std::string Help();

    // Called by the shell's input phase after the real devices: adds this frame's synthetic
    // touches and text, then forgets them.
    void ContributeInput(InputState& state);

    // Splits a command line into words; double quotes group, with \" and \\ inside. Empty when
    // a quote is left open.
    static std::optional<std::vector<std::string>> Split(std::string_view line);

private:
    // One command as Execute meets it: its table row, its words (the name first) and the line.
    struct Command;
    struct Call {
        const Command& command;
        const std::vector<std::string>& args;
        std::string_view line;
        DriverReply Usage() const; // "usage: " and the command's usage line
    };
    struct Command {
        std::string_view name;
        std::string usage;
        std::string what; // for the help
        int minWords; // after the name
        int maxWords;
        DriverReply (*run)(AutomationDriver& driver, const Call& call);
    };
    static std::span<const Command> Commands();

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
