/*
 * Turns one line of text into synthetic input and stepped frames. Execute splits the line, finds
 * its row in the command table, checks the word count and calls the row's function, which reads
 * the arguments and then uses a driver method or the host. Pointer commands resolve their path to
 * a screen point through Target and describe the gesture as Frames. Run parks each Frame in
 * pending_ and steps the host, whose input phase collects it through ContributeInput. All of this
 * happens inside the Execute call, so a gesture is over by the time its reply is returned.
 */
#include "AutomationDriver.h"

#include "SceneDump.h"
#include "backends/phone/SimulatedOrientation.h"
#include "platform/Engine.h"
#include "platform/UiInspector.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>

namespace velmoro {

namespace {

// Leaves quit and answered at their defaults, so a failed command is still answered and does not
// end the app.
DriverReply Failed(std::string message)
{
    DriverReply reply;
    reply.ok = false;
    reply.message = std::move(message);
    return reply;
}

// The whole text must be the number: "10" passes, while "10x" stops short of the end and an empty
// text or one too large for int sets the error. from_chars takes no leading plus sign or space, so
// those are refused too. Both bounds are inclusive.
std::optional<int> ParseInt(const std::string& text, int low, int high)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// from_chars also reads "inf" and "nan", hence the finite check; a NaN would slip through the
// range comparison, which is false for it. Values up to 100000 either way are accepted.
std::optional<float> ParseFloat(const std::string& text)
{
    float value = 0.0f;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > 100000.0f)
        return std::nullopt;
    return value;
}

// The flag in KeyPress is what separates shift+tab from tab, as both use Key::Tab.
struct NamedKey {
    std::string_view name;
    KeyPress key;
};

// The keys the key command presses, in the order its messages list them.
constexpr NamedKey kKeys[] = {
    {"enter", {Key::Enter, false}},   {"escape", {Key::Escape, false}},
    {"space", {Key::Space, false}},   {"tab", {Key::Tab, false}},
    {"shift+tab", {Key::Tab, true}},  {"backspace", {Key::Backspace, false}},
    {"delete", {Key::Delete, false}}, {"left", {Key::Left, false}},
    {"right", {Key::Right, false}},   {"up", {Key::Up, false}},
    {"down", {Key::Down, false}},     {"home", {Key::Home, false}},
    {"end", {Key::End, false}},       {"select-all", {Key::SelectAll, false}},
    {"ctrl+w", {Key::Close, false}},  {"ctrl+q", {Key::Quit, false}},
};

// The match is exact and case-sensitive, so "Enter" finds nothing.
std::optional<KeyPress> KeyNamed(std::string_view name)
{
    for (const NamedKey& named : kKeys)
        if (named.name == name)
            return named.key;
    return std::nullopt;
}

// "enter, escape, …, ctrl+q"
std::string KeyNames()
{
    std::string names;
    for (const NamedKey& named : kKeys)
        names += (names.empty() ? "" : ", ") + std::string(named.name);
    return names;
}

// A touch that has just begun has not moved, so its delta is zero whatever `previous` holds. In
// the other phases it is the step since the last frame: from (100, 50) to (110, 50) gives (10, 0).
Touch MakeTouch(int finger, Vector2 position, Vector2 previous, TouchPhase phase)
{
    Touch touch;
    touch.fingerId = finger;
    touch.position = position;
    touch.deltaPosition = phase == TouchPhase::Began ? Vector2(0.0f) : position - previous;
    touch.phase = phase;
    return touch;
}

// Where the rest of the line starts after `words` words, for `type`'s free text.
std::string_view RestAfterWords(std::string_view line, int words)
{
    // Walks the words by the same quoting rules as Split, and the two must stay in step or the
    // text would start at the wrong place. For `type "A B" hello there` and two words, the rest is
    // `hello there`, with its inner spacing untouched.
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
    };
    for (int w = 0; w < words; ++w) {
        skipSpace();
        if (i < line.size() && line[i] == '"') {
            // A backslash steps over the character after it, so an escaped quote does not end the
            // word.
            for (++i; i < line.size() && line[i] != '"'; ++i)
                if (line[i] == '\\')
                    ++i;
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
        }
    }
    skipSpace();
    // After an unclosed quote the index lies one past the end, where substr would throw.
    return i < line.size() ? line.substr(i) : std::string_view();
}

} // namespace

std::optional<std::vector<std::string>> AutomationDriver::Split(std::string_view line)
{
    // Quotes group only at the start of a word: `tap "A B/C"` gives `tap` and `A B/C`, while a
    // quote in the middle of a bare word is kept as a character. A closing quote ends the word
    // even with no space after it.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The character after a backslash is taken as it is, before the quote test can see
                // it. A backslash that ends the line has nothing to escape, and the quote then
                // counts as open.
                if (c == '\\' && i < line.size())
                    c = line[i++];
                word.push_back(c);
            }
            if (!closed)
                return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word.push_back(line[i++]);
        }
        // Reached for `""` as well, which yields an empty word; commands that cannot use one must
        // check for it.
        words.push_back(std::move(word));
    }
    return words;
}

const UiInspector* AutomationDriver::inspector() { return host_.engine().services().TryGet<UiInspector>(); }

// The checks run from the coarsest to the finest, so the error names the first thing that stands
// in the way. An active object can still fail when it has no rectangle or one without area, since
// a touch needs a point to land on.
Result<Vector2> AutomationDriver::Target(const std::string& path)
{
    SceneObject* object = host_.engine().FindObject(path);
    if (!object)
        return Error{"no object at " + path};
    if (!object->activeInHierarchy())
        return Error{path + " is not visible"};
    const UiInspector* ui = inspector();
    // Without an inspector there is no rectangle either, and the object is reported as having no
    // place.
    std::optional<Rect> rect = ui ? ui->Inspect(*object).screenRect : std::nullopt;
    if (!rect || rect->width <= 0.0f || rect->height <= 0.0f)
        return Error{path + " has no place on the screen"};
    // A rect at (100, 40) sized 80 by 20 gives (140, 50).
    return Vector2(rect->x + rect->width * 0.5f, rect->y + rect->height * 0.5f);
}

AutomationDriver::Frame AutomationDriver::TouchFrame(std::vector<Touch> touches, bool released)
{
    Frame frame;
    frame.touches = std::move(touches);
    frame.primaryReleased = released;
    return frame;
}

// StepFrame is expected to call ContributeInput, which empties pending_. The reset afterwards
// covers a frame in which that did not happen, so old input cannot turn up in a later frame.
void AutomationDriver::Run(Frame frame)
{
    pending_ = std::move(frame);
    host_.StepFrame();
    pending_.reset();
}

void AutomationDriver::ContributeInput(InputState& state)
{
    if (!pending_)
        return;
    // Input is added to what the real devices reported and does not replace it.
    state.touches.insert(state.touches.end(), pending_->touches.begin(), pending_->touches.end());
    state.primaryReleased = state.primaryReleased || pending_->primaryReleased;
    state.typedText += pending_->text;
    // The position is overwritten only when this frame turns the wheel; otherwise a tap or a key
    // press would displace the real pointer's wheel position.
    if (pending_->wheel != Vector2(0.0f)) {
        state.wheel += pending_->wheel;
        state.wheelPosition = pending_->wheelPosition;
    }
    state.keys.insert(state.keys.end(), pending_->keys.begin(), pending_->keys.end());
    // Cleared at once, so a second call before the next Run adds nothing.
    pending_.reset();
}

// Takes three frames: press, hold, release. The point is worked out once, before the press, so the
// finger stays put even if the object moves under it.
DriverReply AutomationDriver::Tap(const std::string& path)
{
    Result<Vector2> at = Target(path);
    if (!at)
        return Failed(at.error());
    Vector2 p = at.value();
    Run(TouchFrame({MakeTouch(0, p, p, TouchPhase::Began)}));
    Run(TouchFrame({MakeTouch(0, p, p, TouchPhase::Stationary)}));
    Run(TouchFrame({MakeTouch(0, p, p, TouchPhase::Ended)}, true));
    return {};
}

// The tap comes first to give the field the focus, and its failure is passed on unchanged. With
// text this takes five frames: three for the tap, one for the typing and one more to let the scene
// react. Empty text skips the typing frame.
DriverReply AutomationDriver::Type(const std::string& path, const std::string& text)
{
    DriverReply tapped = Tap(path);
    if (!tapped.ok)
        return tapped;
    if (!text.empty()) {
        Frame typed;
        typed.text = text;
        Run(std::move(typed));
    }
    host_.StepFrame();
    return {};
}

DriverReply AutomationDriver::Drag(const std::string& path, float dx, float dy, int frames)
{
    Result<Vector2> at = Target(path);
    if (!at)
        return Failed(at.error());
    Vector2 start = at.value();
    Vector2 offset{dx, -dy}; // commands count y downward, like the dump; touches count it upward
    Vector2 previous = start;
    Run(TouchFrame({MakeTouch(0, start, start, TouchPhase::Began)}));
    for (int i = 1; i <= frames; ++i) {
        // Each point is computed from the start and not from the last point, so rounding does not
        // build up and the final step has the full offset. With DX 100 over 10 frames, the third
        // step is 30 pixels along and its delta is 10.
        Vector2 p = start + offset * (static_cast<float>(i) / static_cast<float>(frames));
        Run(TouchFrame({MakeTouch(0, p, previous, TouchPhase::Moved)}));
        previous = p;
    }
    // Lifts where the last move ended, with a zero delta, so a drag takes two frames more than its
    // moves.
    Run(TouchFrame({MakeTouch(0, previous, previous, TouchPhase::Ended)}, true));
    return {};
}

DriverReply AutomationDriver::Pinch(const std::string& path, float amount)
{
    Result<Vector2> at = Target(path);
    if (!at)
        return Failed(at.error());
    Vector2 centre = at.value();
    // The second value keeps the fingers at least 40 pixels apart at the end of a pinch inward. At
    // 2 pixels per point, an amount of -300 starts at 340, not 240, and ends at 40; an amount of
    // 100 starts at 240 and ends at 340.
    float startSpan = std::max(120.0f * host_.pixelsPerPoint(), -amount + 40.0f);
    auto fingers = [&](float span) {
        return std::pair<Vector2, Vector2>{centre - Vector2(span * 0.5f, 0.0f), centre + Vector2(span * 0.5f, 0.0f)};
    };
    auto [a, b] = fingers(startSpan);
    Run(TouchFrame({MakeTouch(0, a, a, TouchPhase::Began), MakeTouch(1, b, b, TouchPhase::Began)}));
    for (int i = 1; i <= kPinchFrames; ++i) {
        // The fingers lie on a horizontal line and share the change equally: for an amount of 100
        // the span grows by 10 a frame and each finger moves 5. The centre between them stays
        // fixed.
        auto [na, nb] = fingers(startSpan + amount * static_cast<float>(i) / static_cast<float>(kPinchFrames));
        Run(TouchFrame({MakeTouch(0, na, a, TouchPhase::Moved), MakeTouch(1, nb, b, TouchPhase::Moved)}));
        a = na;
        b = nb;
    }
    Run(TouchFrame({MakeTouch(0, a, a, TouchPhase::Ended), MakeTouch(1, b, b, TouchPhase::Ended)}, true));
    return {};
}

DriverReply AutomationDriver::Wheel(const std::string& path, float notches, bool sideways)
{
    Result<Vector2> at = Target(path);
    if (!at)
        return Failed(at.error());
    Frame frame;
    // Two notches become (0, 120), or (120, 0) sideways. Zero notches still steps a frame, but
    // ContributeInput then leaves the wheel alone.
    frame.wheel = (sideways ? Vector2(notches, 0.0f) : Vector2(0.0f, notches)) * kWheelNotch;
    frame.wheelPosition = at.value();
    Run(std::move(frame));
    return {};
}

DriverReply AutomationDriver::WaitFor(const std::string& path, bool visible, int maxFrames)
{
    // The object is looked up afresh at each check, since it may be created or destroyed while
    // frames run. A missing object counts as hidden, and so does one whose destruction has been
    // requested.
    auto reached = [&] {
        SceneObject* object = host_.engine().FindObject(path);
        bool shown = object && object->activeInHierarchy() && !object->destroyRequested();
        return shown == visible;
    };
    // The state is checked before the first step, so a condition already met costs no frame. A
    // limit of 2 allows two steps and three checks; a limit of 0 just tests the present state.
    for (int frame = 0; !reached(); ++frame) {
        if (frame >= maxFrames)
            return Failed(path + " did not become " + (visible ? "visible" : "hidden") + " within " +
                          std::to_string(maxFrames) + " frames");
        host_.StepFrame();
    }
    return {};
}

DriverReply AutomationDriver::Dump(const std::vector<std::string>& args)
{
    std::string json = SceneDump::Write(host_.engine(), inspector(), host_.screenSize());
    DriverReply reply;
    // The words include the command's name, so a single word means that no file was given.
    if (args.size() == 1) {
        reply.output = json;
        return reply;
    }
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    out << json << '\n';
    // Closing flushes the buffer, so a write that fails only then still shows in the stream's
    // state below.
    out.close();
    if (!out)
        return Failed("cannot write " + args[1]);
    return reply;
}

DriverReply AutomationDriver::Tasks()
{
    DriverReply reply;
    // Newlines go between tasks and not after the last, and with no task running the output stays
    // empty.
    for (const RunningTask& task : host_.engine().RunningTasks()) {
        if (!reply.output.empty())
            reply.output += '\n';
        reply.output += task.owner + '\t' + task.ownerType + '\t' + task.name;
    }
    return reply;
}

// The commands, in the order the help lists them. A command runs only with a word count in its
// range; the runner checks the words themselves.
std::span<const AutomationDriver::Command> AutomationDriver::Commands()
{
    using Words = std::vector<std::string>;
    constexpr int kAny = std::numeric_limits<int>::max();
    // Built on the first call, because some texts are put together at run time, and kept from then
    // on, so the returned span stays valid. The two numbers in a row count the words after the
    // name, while args[0] is the name itself; a row with a minimum of 1 may therefore read args[1]
    // unchecked.
    static const Command kCommands[] = {
        {"tap", "tap PATH", "press and release at the centre of the object's screen rect", 1, 1,
         [](AutomationDriver& driver, const Call& call) { return driver.Tap(call.args[1]); }},
        {"type", "type PATH TEXT", "tap the field, then type TEXT (the rest of the line)", 1, kAny,
         [](AutomationDriver& driver, const Call& call) {
             // The text is cut from the raw line, not joined from the words, so that repeated
             // spaces inside it survive.
             std::string_view rest = RestAfterWords(call.line, 2);
             std::string text(rest);
             // Text that opens with a quote must be one quoted word and nothing more: `"a b"`
             // types `a b`, while `"a" b` splits into two words and gets the usage line.
             if (!rest.empty() && rest.front() == '"') {
                 auto quoted = Split(rest);
                 if (!quoted || quoted->size() != 1)
                     return Failed("usage: type PATH TEXT (TEXT in one pair of quotes, or the rest of the line)");
                 text = (*quoted)[0];
             }
             return driver.Type(call.args[1], text);
         }},
        {"drag", "drag PATH DX DY [FRAMES]",
         "press at the centre, move by DX, DY pixels (y down) over FRAMES frames (10), release", 3, 4,
         [](AutomationDriver& driver, const Call& call) {
             const Words& args = call.args;
             auto dx = ParseFloat(args[2]);
             auto dy = ParseFloat(args[3]);
             // Five words means FRAMES was given. A bad value leaves this empty and is reported
             // below, while a missing one takes the default.
             auto frames = args.size() == 5 ? ParseInt(args[4], 1, 10000) : std::optional<int>(kDefaultDragFrames);
             if (!dx || !dy)
                 return Failed("drag: DX and DY must be numbers of pixels");
             if (!frames)
                 return Failed("drag: FRAMES must be a whole number from 1 to 10000");
             return driver.Drag(args[1], *dx, *dy, *frames);
         }},
        {"pinch", "pinch PATH AMOUNT",
         "two fingers about the centre, their distance changing by AMOUNT pixels over 10 frames (positive "
         "spreads)",
         2, 2,
         [](AutomationDriver& driver, const Call& call) {
             auto amount = ParseFloat(call.args[2]);
             if (!amount)
                 return Failed("pinch: AMOUNT must be a number of pixels");
             return driver.Pinch(call.args[1], *amount);
         }},
        {"wheel", "wheel PATH NOTCHES [sideways]",
         "turn the mouse wheel over the object's centre for one frame: NOTCHES > 0 away from the user (toward "
         "the content's top or, sideways, to the right); a list pages on once the wheel has rested (wait a few "
         "frames)",
         2, 3,
         [](AutomationDriver& driver, const Call& call) {
             const Words& args = call.args;
             if (args.size() == 4 && args[3] != "sideways")
                 return call.Usage();
             auto notches = ParseFloat(args[2]);
             // Narrows the wider range that ParseFloat accepts.
             if (!notches || std::fabs(*notches) > 1000.0f)
                 return Failed("wheel: NOTCHES must be a number from -1000 to 1000");
             return driver.Wheel(args[1], *notches, args.size() == 4);
         }},
        {"key", "key NAME", "press a key for one frame: " + KeyNames() + " (ctrl+w closes or goes back, ctrl+q quits)",
         1, 1,
         [](AutomationDriver& driver, const Call& call) {
             std::optional<KeyPress> key = KeyNamed(call.args[1]);
             if (!key)
                 return Failed("key: '" + call.args[1] + "' is none of " + KeyNames());
             Frame frame;
             frame.keys.push_back(*key);
             // The frame runs before the reply is made, so the scene meets ctrl+q before the
             // caller is told to quit.
             driver.Run(std::move(frame));
             DriverReply reply;
             reply.quit = key->key == Key::Quit; // the app ends with this frame
             return reply;
         }},
        {"wait", "wait FRAMES", "step frames", 1, 1,
         [](AutomationDriver& driver, const Call& call) {
             // Zero is allowed: no frame is stepped and the answer is ok.
             auto frames = ParseInt(call.args[1], 0, kMaxFrames);
             if (!frames)
                 return Failed("wait: FRAMES must be a whole number from 0 to " + std::to_string(kMaxFrames));
             for (int i = 0; i < *frames; ++i)
                 driver.host_.StepFrame();
             return DriverReply{};
         }},
        {"wait-for", "wait-for PATH [visible|hidden] [MAX_FRAMES]",
         "step frames until the object is visible (or hidden or gone), at most MAX_FRAMES (600)", 1, 3,
         [](AutomationDriver& driver, const Call& call) {
             const Words& args = call.args;
             bool visible = true;
             int maxFrames = kDefaultWaitForFrames;
             // The optional words may come in either order, as in `wait-for A/B 30 hidden`, and a
             // repeated one overrides the earlier.
             for (std::size_t i = 2; i < args.size(); ++i) {
                 if (args[i] == "visible")
                     visible = true;
                 else if (args[i] == "hidden")
                     visible = false;
                 else if (auto frames = ParseInt(args[i], 0, kMaxFrames))
                     maxFrames = *frames;
                 else
                     return Failed("wait-for: '" + args[i] + "' is neither visible, hidden nor a frame count");
             }
             return driver.WaitFor(args[1], visible, maxFrames);
         }},
        {"link", "link URL", "raise the deep-link activation event", 1, 1,
         [](AutomationDriver& driver, const Call& call) {
             // A quoted empty word passes the count check, so it has to be caught here.
             if (call.args[1].empty())
                 return call.Usage();
             driver.host_.QueueLink(call.args[1]);
             // The link is delivered during this frame, so ok comes after the delivery.
             driver.host_.StepFrame();
             return DriverReply{};
         }},
        {"dump", "dump [FILE]", "the scene as JSON, into FILE or on its own line before ok", 0, 1,
         [](AutomationDriver& driver, const Call& call) { return driver.Dump(call.args); }},
        {"screenshot", "screenshot FILE [window]",
         "the last drawn frame as PNG: the phone's screen, or with window the whole window as shown, bars "
         "beside it included",
         1, 2,
         [](AutomationDriver& driver, const Call& call) {
             const Words& args = call.args;
             if (args.size() == 3 && args[2] != "window")
                 return call.Usage();
             Result<void> saved = driver.host_.SaveScreenshot(args[1], args.size() == 3 ? Shot::Window : Shot::Screen);
             if (!saved)
                 return Failed(saved.error());
             return DriverReply{};
         }},
        {"tasks", "tasks",
         "the running tasks, one a line before ok: the owner's path, its class and the task's name with those "
         "it awaits, by tabs",
         0, 0, [](AutomationDriver& driver, const Call&) { return driver.Tasks(); }},
        {"orientation", "orientation portrait|upside-down|landscape-left|landscape-right|face-up|face-down",
         "hold the phone so", 1, 1,
         [](AutomationDriver& driver, const Call& call) {
             // The simulated device is an optional service, and without it the command is answered
             // with an error. Unlike link, this command steps no frame after the change.
             auto* device = driver.host_.engine().services().TryGet<SimulatedOrientation>();
             if (!device)
                 return Failed("orientation: this app's orientation cannot be set");
             std::optional<DeviceOrientation> orientation = SimulatedOrientation::Parse(call.args[1]);
             if (!orientation)
                 return Failed(
                     "orientation: '" + call.args[1] +
                     "' is none of portrait, upside-down, landscape-left, landscape-right, face-up, face-down");
             device->SetDeviceOrientation(*orientation);
             return DriverReply{};
         }},
        {"quit", "quit", "end the app", 0, 0,
         [](AutomationDriver&, const Call&) {
             DriverReply reply;
             reply.quit = true;
             return reply;
         }},
    };
    return kCommands;
}

DriverReply AutomationDriver::Call::Usage() const { return Failed("usage: " + command.usage); }

std::string AutomationDriver::Help()
{
    // Descriptions start at column 32 and lines end by column 100, which leaves 68 characters for
    // the text.
    constexpr std::size_t kColumn = 32;
    constexpr std::size_t kWidth = 100;
    std::string help;
    for (const Command& command : Commands()) {
        std::string line = "  " + command.usage;
        // "  tap PATH" has 10 characters and gets 22 spaces. A usage of 32 characters or more,
        // indent included, keeps its line to itself and the description starts on the next.
        line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
        // The description, folded at spaces under its column.
        std::string_view what = command.what;
        std::size_t room = kWidth - kColumn;
        while (what.size() > room) {
            // The search may hit a space at index 68 itself, as the 68 characters before it still
            // fit; that space is dropped. A stretch with no space to fold at is left overlong.
            std::size_t cut = what.rfind(' ', room);
            if (cut == std::string_view::npos)
                break;
            line += std::string(what.substr(0, cut)) + "\n" + std::string(kColumn, ' ');
            what.remove_prefix(cut + 1);
        }
        help += line + std::string(what) + "\n";
    }
    return help;
}

DriverReply AutomationDriver::Execute(std::string_view line)
{
    // Split treats only spaces and tabs as separators, so a line ending left in place would become
    // part of the last word. Trailing blanks of unquoted text for `type` are lost here too.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    auto words = Split(line);
    if (!words)
        return Failed("a quote is not closed");
    // An empty first word is fine to index, since std::string yields a null character at its end;
    // it goes on to the unknown-command answer.
    if (words->empty() || (*words)[0][0] == '#') {
        DriverReply skip;
        skip.answered = false;
        return skip;
    }
    const std::string& name = (*words)[0];
    for (const Command& command : Commands()) {
        if (command.name != name)
            continue;
        // Holds references to the row and the words, which is enough because the command finishes
        // before this function returns.
        const Call call{command, *words, line};
        // Made signed to compare with the int limits; at least one word is present here, so it is
        // never negative.
        const auto given = static_cast<std::ptrdiff_t>(words->size()) - 1;
        if (given < command.minWords || given > command.maxWords)
            return call.Usage();
        return command.run(*this, call);
    }
    return Failed("unknown command '" + name + "'");
}

} // namespace velmoro
