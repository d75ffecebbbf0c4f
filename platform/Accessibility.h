#pragma once

// What the app shows to the desktop's accessibility layer, where screen readers read it: a
// snapshot of the toolkit's controls with their roles, names, states and places, and the
// requests that come back from a reader (press this, focus that).
//
// Threading. The toolkit builds a snapshot on the main thread after the layout pass and hands
// it over whole (Publish); a publisher answers readers from the last snapshot it was handed,
// on whatever thread it likes, and never looks at the scene. What a reader asks the app to do
// waits in the publisher until the main thread takes it (TakeRequests, in the input phase).
// Events (focus moved, a state flipped, a name or a field's text changed, a pop-up came) are
// the publisher's to derive from two snapshots in a row, so the toolkit keeps no history.
//
// Cost. The toolkit builds a snapshot only while Wanted() says a reader may be looking, so an
// app that no reader watches does no work for one.

#include "platform/DrawList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmoro {

enum class AccessibleRole : std::uint8_t {
    Frame, // the app's window (the phone's screen)
    Panel, // a group that has a name of its own: a page, a sheet
    PushButton,
    ToggleButton,
    Entry, // a text field
    PasswordText, // a text field whose text is never published
    List,
    ListItem,
    Image, // a picture with a name; unnamed pictures are decoration and not published
    Heading,
    Label,
    Dialog,
    Alert, // a pop-up that tells something: a dialog that is announced as it comes
    PageTabList,
    PageTab,
};

// States, as bits; the publisher maps them to the desktop's own.
namespace accessible_state {
inline constexpr std::uint32_t kEnabled = 1u << 0; // can be worked (not disabled)
inline constexpr std::uint32_t kFocusable = 1u << 1;
inline constexpr std::uint32_t kFocused = 1u << 2;
inline constexpr std::uint32_t kCheckable = 1u << 3;
inline constexpr std::uint32_t kChecked = 1u << 4;
inline constexpr std::uint32_t kVisible = 1u << 5; // active, not faded out
inline constexpr std::uint32_t kShowing = 1u << 6; // drawn on screen this frame
inline constexpr std::uint32_t kEditable = 1u << 7;
inline constexpr std::uint32_t kModal = 1u << 8;
inline constexpr std::uint32_t kSelected = 1u << 9; // the current tab of a tab list
} // namespace accessible_state

struct AccessibleNode {
    // Stable while the object lives, unique among the objects alive; never 0.
    std::uint64_t id = 0;
    int parent = -1; // index in the snapshot; -1 for the frame
    std::vector<int> children; // indices, in reading order
    AccessibleRole role = AccessibleRole::Label;
    std::string name;
    std::string description;
    std::uint32_t states = 0;
    // Where it is, in the screen's pixels from its top left (x, y, width, height).
    Rect bounds;
    // A text field's text (empty for a password) and caret, in characters.
    std::string text;
    int caret = 0;
    // The scene path of the object, for tools and tests that look for one.
    std::string path;
};

struct AccessibleTree {
    // nodes[0] is the frame; every other node lies under it.
    std::vector<AccessibleNode> nodes;
    // Counts the snapshots handed over; each is one more than the last.
    std::uint64_t serial = 0;
};

struct AccessibleRequest {
    enum class Kind { Activate, Focus };
    Kind kind = Kind::Activate;
    std::uint64_t id = 0; // the node's id
};

class AccessibilityPublisher {
public:
    virtual ~AccessibilityPublisher() = default;
    // True while a reader may look: the toolkit publishes only then.
    virtual bool Wanted() const = 0;
    // Hands over this frame's snapshot (main thread).
    virtual void Publish(AccessibleTree tree) = 0;
    // The requests that readers made since the last call, oldest first (main thread).
    virtual std::vector<AccessibleRequest> TakeRequests() = 0;
};

} // namespace velmoro
