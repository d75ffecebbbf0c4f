/*
 * Serves the app's accessible tree to screen readers over the AT-SPI bus, on a GLib loop thread.
 * The main thread asks Wanted, hands over snapshots with Publish and collects readers' wishes with
 * TakeRequests; it meets the worker in Shared, through a mutex, a condition variable and atomics.
 * The worker swaps each snapshot in, emits events for the differences while someone listens, and
 * answers calls and property reads from the latest one. Wanted stays false until Connect has gone
 * through to its end, and the loop must stop before the interface description is freed.
 */
#include "AtspiPublisher.h"

#include "backends/system/GlibLoopThread.h"
#include "platform/Log.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace velmoro {

namespace {

// The application object. Connect embeds this path in the registry, Parent answers it for a node
// without a parent, and ParseNode knows its last part, "root".
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// The prefix registered as a subtree. PathOf puts "/frame" or a node id after it, so node 42 is
// /org/a11y/atspi/accessible/42, and ParseNode gets that last part back.
constexpr const char* kObjectsPath = "/org/a11y/atspi/accessible";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
// The id the snapshot's frame has to carry: Children and GetChildAtIndex hand out its path as the
// application's one child, and Node then looks this id up. PathOf spells it "frame" instead of
// printing the number.
constexpr std::uint64_t kFrameId = ~std::uint64_t{0};
// How long after a reader's last call the toolkit goes on publishing without listeners.
constexpr auto kCallWindow = std::chrono::seconds(10);
// How long a call waits for the main thread's first snapshot.
constexpr auto kFreshWait = std::chrono::milliseconds(400);

// The AT-SPI interfaces the app serves, as it serves them.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.a11y.atspi.Accessible">
    <property name="Name" type="s" access="read"/>
    <property name="Description" type="s" access="read"/>
    <property name="Parent" type="(so)" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
    <property name="Locale" type="s" access="read"/>
    <property name="AccessibleId" type="s" access="read"/>
    <property name="HelpText" type="s" access="read"/>
    <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
    <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetRoleName"><arg direction="out" type="s"/></method>
    <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetApplication"><arg direction="out" type="(so)"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
  </interface>
  <interface name="org.a11y.atspi.Application">
    <property name="ToolkitName" type="s" access="read"/>
    <property name="Version" type="s" access="read"/>
    <property name="AtspiVersion" type="s" access="read"/>
    <property name="Id" type="i" access="readwrite"/>
    <method name="GetLocale"><arg direction="in" type="u"/><arg direction="out" type="s"/></method>
    <method name="GetApplicationBusAddress"><arg direction="out" type="s"/></method>
  </interface>
  <interface name="org.a11y.atspi.Component">
    <method name="Contains"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="b"/></method>
    <method name="GetAccessibleAtPoint"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="(so)"/></method>
    <method name="GetExtents"><arg direction="in" type="u"/><arg direction="out" type="(iiii)"/></method>
    <method name="GetPosition"><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetSize"><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetLayer"><arg direction="out" type="u"/></method>
    <method name="GetMDIZOrder"><arg direction="out" type="n"/></method>
    <method name="GrabFocus"><arg direction="out" type="b"/></method>
    <method name="GetAlpha"><arg direction="out" type="d"/></method>
  </interface>
  <interface name="org.a11y.atspi.Action">
    <property name="NActions" type="i" access="read"/>
    <method name="GetDescription"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetLocalizedName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetKeyBinding"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
    <method name="DoAction"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
  </interface>
  <interface name="org.a11y.atspi.Text">
    <property name="CharacterCount" type="i" access="read"/>
    <property name="CaretOffset" type="i" access="read"/>
    <method name="GetText"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="SetCaretOffset"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
    <method name="GetCharacterAtOffset"><arg direction="in" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetTextAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetTextBeforeOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetTextAfterOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetStringAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetAttributes"><arg direction="in" type="i"/><arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetDefaultAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetDefaultAttributeSet"><arg direction="out" type="a{ss}"/></method>
    <method name="GetNSelections"><arg direction="out" type="i"/></method>
    <method name="GetSelection"><arg direction="in" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetCharacterExtents"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetRangeExtents"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetOffsetAtPoint"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/></method>
  </interface>
  <interface name="org.a11y.atspi.Cache">
    <method name="GetItems"><arg direction="out" type="a((so)(so)(so)iiassusau)"/></method>
  </interface>
</node>
)XML";

// The desktop's numbers for our roles and states.
std::uint32_t RoleNumber(AccessibleRole role)
{
    // These numbers go out unchanged in GetRole and in accessible-role events, so they must match
    // AT-SPI's own role list. There is no default case, so a compiler that warns about unhandled
    // enumerators points to a role added without a number.
    switch (role) {
    case AccessibleRole::Frame: return 23;
    case AccessibleRole::Panel: return 39;
    case AccessibleRole::PushButton: return 43;
    case AccessibleRole::ToggleButton: return 62;
    case AccessibleRole::Entry: return 79;
    case AccessibleRole::PasswordText: return 40;
    case AccessibleRole::List: return 31;
    case AccessibleRole::ListItem: return 32;
    case AccessibleRole::Image: return 27;
    case AccessibleRole::Heading: return 83;
    case AccessibleRole::Label: return 29;
    case AccessibleRole::Dialog: return 16;
    case AccessibleRole::Alert: return 2;
    case AccessibleRole::PageTabList: return 38;
    case AccessibleRole::PageTab: return 37;
    }
    return 0;
}
// The application root is no AccessibleNode and has no AccessibleRole, so GetRole answers this
// number for it directly.
constexpr std::uint32_t kApplicationRole = 75;

// A new role needs an entry here as well as in RoleNumber, or GetRole and GetRoleName tell readers
// different things. The same English words also answer GetLocalizedRoleName.
const char* RoleName(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::Frame: return "frame";
    case AccessibleRole::Panel: return "panel";
    case AccessibleRole::PushButton: return "push button";
    case AccessibleRole::ToggleButton: return "toggle button";
    case AccessibleRole::Entry: return "entry";
    case AccessibleRole::PasswordText: return "password text";
    case AccessibleRole::List: return "list";
    case AccessibleRole::ListItem: return "list item";
    case AccessibleRole::Image: return "image";
    case AccessibleRole::Heading: return "heading";
    case AccessibleRole::Label: return "label";
    case AccessibleRole::Dialog: return "dialog";
    case AccessibleRole::Alert: return "alert";
    case AccessibleRole::PageTabList: return "page tab list";
    case AccessibleRole::PageTab: return "page tab";
    }
    return "unknown";
}

namespace st = accessible_state;

// Bit positions in AT-SPI's state set, not masks: SetState turns each into a word and a bit.
// Numbers from 32 on land in the second word.
enum DesktopState : std::uint32_t {
    kActive = 1,
    kChecked = 4,
    kDefunct = 6,
    kEditable = 7,
    kEnabledState = 8,
    kFocusableState = 11,
    kFocusedState = 12,
    kModalState = 16,
    kSelectable = 22,
    kSelectedState = 23,
    kSensitive = 24,
    kShowingState = 25,
    kSingleLine = 26,
    kVisibleState = 30,
    kCheckableState = 41,
};

// Our state bits and the desktop's states each stands for, with the event's name.
struct StateMapping {
    // A mask, tested against AccessibleNode::states.
    std::uint32_t bit;
    // A bit position for SetState, one of DesktopState.
    std::uint32_t state;
    // The detail text of the StateChanged event that Swap sends when the bit flips.
    const char* event;
};
// A bit may stand in more than one row: kEnabled is both "enabled" and "sensitive", so States sets
// two states for it and Swap sends two events when it flips. The kFocused row serves States; Swap
// masks that bit out and reports focus separately.
constexpr StateMapping kStates[] = {
    {st::kEnabled, kEnabledState, "enabled"},       {st::kEnabled, kSensitive, "sensitive"},
    {st::kFocusable, kFocusableState, "focusable"}, {st::kFocused, kFocusedState, "focused"},
    {st::kCheckable, kCheckableState, "checkable"}, {st::kChecked, kChecked, "checked"},
    {st::kVisible, kVisibleState, "visible"},       {st::kShowing, kShowingState, "showing"},
    {st::kEditable, kEditable, "editable"},         {st::kModal, kModalState, "modal"},
    {st::kSelected, kSelectedState, "selected"},
};

// For kCheckableState, 41 / 32 picks word 1 and 41 % 32 picks bit 9. Two words reach up to state
// 63; a higher number would write past the array.
void SetState(std::uint32_t (&words)[2], std::uint32_t state) { words[state / 32] |= 1u << (state % 32); }

// Decides both what Interfaces announces and which nodes Call answers Text methods for, so the two
// agree. Change it here and not in one of the callers.
bool HasText(AccessibleRole role)
{
    return role == AccessibleRole::Entry || role == AccessibleRole::PasswordText || role == AccessibleRole::Label ||
        role == AccessibleRole::Heading;
}

// The same for the Action interface, and NActions follows it too. A role added here also needs a
// fitting action name in Call, where whatever is not a toggle or a field is a "click".
bool HasAction(AccessibleRole role)
{
    return role == AccessibleRole::PushButton || role == AccessibleRole::ToggleButton ||
        role == AccessibleRole::PageTab || role == AccessibleRole::Entry || role == AccessibleRole::PasswordText;
}

// UTF-8 helpers: texts are counted in characters on the bus.
std::vector<std::size_t> CharacterStarts(const std::string& text)
{
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so every other byte begins one.
    // "aéb" is the four bytes 61 C3 A9 62 and gives the starts 0, 1 and 3.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

// Returns the characters from `from` up to but not including `to`. A negative or too large `to`
// means the end of the text, and `from` is pulled into 0..to, so a reversed range gives an empty
// string. For "aéb", Slice(1, 2) cuts bytes 1 to 3 and returns "é"; Slice(1, -1) returns "éb".
std::string Slice(const std::string& text, int from, int to)
{
    std::vector<std::size_t> starts = CharacterStarts(text);
    auto count = static_cast<int>(starts.size());
    if (to < 0 || to > count)
        to = count;
    from = std::clamp(from, 0, to);
    // An offset equal to the character count has no entry in `starts`, so it maps to the text's
    // size in bytes; without the test the lookup would run past the vector.
    std::size_t begin = from < count ? starts[static_cast<std::size_t>(from)] : text.size();
    std::size_t end = to < count ? starts[static_cast<std::size_t>(to)] : text.size();
    return text.substr(begin, end - begin);
}

int Length(const std::string& text) { return static_cast<int>(CharacterStarts(text).size()); }

// The inverse of ParseNode. The path depends on the id alone, so it stays good across snapshots as
// long as the node keeps its id, and readers can hold on to it.
std::string PathOf(std::uint64_t id)
{
    if (id == kFrameId)
        return std::string(kObjectsPath) + "/frame";
    return std::string(kObjectsPath) + "/" + std::to_string(id);
}

// The node an object path names: the root (the application), the frame or a node id.
struct Target {
    // When set, `id` means nothing: Call and Property then work without a node.
    bool root = false;
    std::uint64_t id = 0;
};

// Reads the last element of an object path. GDBus passes null for the subtree's own path, which is
// no object here. An id is accepted whether or not the snapshot has such a node; a stale one is
// dealt with when the call is answered.
std::optional<Target> ParseNode(const char* node)
{
    if (!node)
        return std::nullopt;
    std::string name(node);
    if (name == "root")
        return Target{true, 0};
    if (name == "frame")
        return Target{false, kFrameId};
    // stoull alone would also take a sign, leading blanks or trailing letters, so "-1" and "12x"
    // have to be turned away first.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    try {
        // Digits alone can still be too many: a number above 2^64 - 1 throws, and an exception
        // must not travel up through GDBus's C code that called us.
        return Target{false, std::stoull(name)};
    } catch (...) {
        return std::nullopt;
    }
}

// What a method handler is called with: the publisher and the node the path named.
struct CallTarget {
    // Not owned. The records live inside this same Shared, in `targets` and `cacheTarget`, so it
    // outlasts them.
    AtspiPublisher::Shared* shared = nullptr;
    // Names the node by id. A node pointer would dangle at the next snapshot, while the id is
    // looked up again at each call.
    Target target;
};

} // namespace

// Held by shared_ptr, with a copy in each task given to the loop, so a task still holding it can
// outlive the publisher. The first group of fields is used by both threads; the second has no lock
// and must be touched on the loop's thread alone. `appName` is set before the loop exists and only
// read after that.
struct AtspiPublisher::Shared {
    std::string appName;
    // Made in Connect, read by Introspect and Dispatch on the worker, and freed in the publisher's
    // destructor once the loop has stopped.
    GDBusNodeInfo* info = nullptr; // owned

    // Shared with the main thread.
    std::mutex mutex;
    // Notified by Publish after it has filled `pending`; a call waiting in Called wakes up on it.
    std::condition_variable fresh;
    // Holds at most one snapshot: Publish overwrites one that the worker has not taken yet.
    std::optional<AccessibleTree> pending; // guarded by mutex
    bool scheduled = false; // guarded by mutex: a hand-over is on its way to the worker
    std::vector<AccessibleRequest> requests; // guarded by mutex
    std::string offReason; // guarded by mutex; logged by the main thread, once
    // The number of entries in listenerCounts, copied here so that Wanted can read it on the main
    // thread without a lock.
    std::atomic<int> listeners{0};
    // Half the minimum keeps the first subtraction in range. Now minus the minimum itself would
    // overflow; now plus 2^62 still fits and lies far above kCallWindow, so before the first call
    // Wanted sees no recent one.
    std::atomic<std::int64_t> lastCall{std::numeric_limits<std::int64_t>::min() / 2}; // steady ns
    // Set as the last step of Connect and cleared as the first of Disconnect.
    std::atomic<bool> embedded{false};

    // The worker's alone.
    GDBusConnection* bus = nullptr; // owned
    // Our own name on the accessibility bus. Reference puts it before each path, since a reader
    // needs both to call the object.
    std::string uniqueName;
    std::string desktopName, desktopPath; // the registry's desktop: the root's parent
    // GDBus registration ids. Zero means not registered, which is what Disconnect tests after a
    // Connect that stopped halfway.
    guint subtree = 0;
    guint cacheObject = 0;
    guint listenerAdded = 0, listenerRemoved = 0;
    // A count for each pair, because one reader may register for the same event several times; the
    // entry goes when the last of these is withdrawn.
    std::map<std::pair<std::string, std::string>, int> listenerCounts; // (bus name, event)
    // `parent` and `children` in its nodes are positions in `nodes`, good for this one snapshot.
    // Only ids can be carried from one snapshot to another.
    AccessibleTree current;
    // False until the first snapshot, and again when a first listener arrives (ListenerChanged),
    // which makes the next Swap replace the tree without events.
    bool haveCurrent = false;
    std::unordered_map<std::uint64_t, int> index; // id -> node of `current`
    // Written through HandleSet and read back by Property as the application's Id.
    std::int32_t appId = 0;
    std::unordered_map<std::string, std::unique_ptr<CallTarget>> targets; // by node name
    // Kept apart from `targets` because the cache object lies outside the subtree and is
    // registered by itself; GDBus holds a pointer to it.
    CallTarget cacheTarget;

    // ---- worker

    void TakePending()
    {
        // The tree is moved out under the lock and compared after it is released. Swap may send
        // many signals, and a Publish on the main thread would otherwise wait for all of them.
        std::optional<AccessibleTree> tree;
        {
            std::lock_guard lock(mutex);
            tree = std::move(pending);
            // A moved-from optional still holds a value. Without the reset the next wait in Called
            // would end at once and an emptied tree would be swapped in.
            pending.reset();
            // From here on a Publish queues a new hand-over. One queued earlier may find `pending`
            // already taken by Called; it then does nothing.
            scheduled = false;
        }
        if (tree)
            Swap(std::move(*tree));
    }

    // A reader is calling: the toolkit publishes from now on, and the call waits a moment for
    // a snapshot when none is fresh.
    void Called()
    {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Stores this call's time and returns the previous one, so the lapse is measured against
        // the call before. The store is also what turns Wanted true, and so brings the snapshot
        // that is waited for below.
        std::int64_t before = lastCall.exchange(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        // With a window of 10 s, a call 12 s after the last one has lapsed and one 3 s after it
        // has not.
        bool lapsed = std::chrono::nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() -
                                               before) > kCallWindow;
        // While somebody listens the app goes on publishing, so a lapse alone is no reason to
        // wait. Without a usable snapshot the call waits in either case.
        if ((lapsed && listeners.load() == 0) || !haveCurrent) {
            std::unique_lock lock(mutex);
            // The wait releases the mutex, so Publish can get in, and the predicate ends it at
            // once when a snapshot already lies there. After kFreshWait the call goes on with what
            // there is: an older tree, or none. The loop's thread does nothing else meanwhile, so
            // the time must stay short.
            fresh.wait_for(lock, kFreshWait, [&] { return pending.has_value(); });
        }
        TakePending();
    }

    // Asked from the main thread. It reads atomics only, so it takes no lock and does not wait for
    // the worker. With no listeners, a call 4 s ago keeps the app publishing and one 11 s ago does
    // not.
    bool Wanted() const
    {
        if (!embedded.load())
            return false;
        if (listeners.load() > 0)
            return true;
        auto now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        return std::chrono::nanoseconds(now - lastCall.load()) <= kCallWindow;
    }

    // The pointer leads into current.nodes and holds only until the next Swap. Null for an id that
    // the snapshot does not have.
    const AccessibleNode* Node(std::uint64_t id) const
    {
        auto it = index.find(id);
        return it == index.end() ? nullptr : &current.nodes[static_cast<std::size_t>(it->second)];
    }

    // An object reference as AT-SPI writes it: bus name and path. The variant is floating, so the
    // reply, list or signal it is put into takes it over and nobody frees it here.
    GVariant* Reference(const std::string& path) const
    {
        return g_variant_new("(so)", uniqueName.c_str(), path.c_str());
    }
    // Takes a position in current.nodes, as found in `parent` and `children`, not an id.
    GVariant* NodeReference(int node) const
    {
        return Reference(PathOf(current.nodes[static_cast<std::size_t>(node)].id));
    }
    GVariant* NullReference() const { return g_variant_new("(so)", "", kNullPath); }

    // Builds the body AT-SPI events share: a detail text, two integers, a value and a property
    // map, left empty here. What d1 and d2 mean depends on the member. The null destination sends
    // the signal to everyone who subscribed. A floating `value` is taken over by the message.
    void Emit(const std::string& path, const char* iface, const char* member, const char* detail, int d1, int d2,
              GVariant* value)
    {
        if (!bus)
            return;
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        GError* error = nullptr;
        g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), iface, member,
                                      g_variant_new("(siiva{sv})", detail, d1, d2, value, &props), &error);
        // An event that cannot be sent is dropped quietly; the comparison in Swap goes on with the
        // next one.
        if (error)
            g_error_free(error);
    }
    void EmitObject(std::uint64_t id, const char* member, const char* detail, int d1, int d2, GVariant* value)
    {
        Emit(PathOf(id), "org.a11y.atspi.Event.Object", member, detail, d1, d2, value);
    }

    // Takes a new snapshot, telling readers what changed since the last one.
    void Swap(AccessibleTree tree)
    {
        // Built while `tree` is still whole, before it is moved into `current`. Should an id occur
        // twice, emplace keeps the first node.
        std::unordered_map<std::uint64_t, int> newIndex;
        newIndex.reserve(tree.nodes.size());
        for (std::size_t i = 0; i < tree.nodes.size(); ++i)
            newIndex.emplace(tree.nodes[i].id, static_cast<int>(i));
        if (!haveCurrent || listeners.load() == 0) {
            // Nobody listens, or there is nothing to compare with: no events.
            current = std::move(tree);
            index = std::move(newIndex);
            haveCurrent = true;
            return;
        }
        // Both trees are needed until the end of the function. A position means something only in
        // the tree it came from, which is why the helpers below take the tree as an argument.
        AccessibleTree old = std::move(current);
        std::unordered_map<std::uint64_t, int> oldIndex = std::move(index);
        current = std::move(tree);
        index = std::move(newIndex);
        // Zero stands for no parent.
        auto parentId = [](const AccessibleTree& t, const AccessibleNode& n) {
            return n.parent < 0 ? std::uint64_t{0} : t.nodes[static_cast<std::size_t>(n.parent)].id;
        };
        auto indexInParent = [](const AccessibleTree& t, int node) {
            const AccessibleNode& n = t.nodes[static_cast<std::size_t>(node)];
            if (n.parent < 0)
                return 0;
            const auto& siblings = t.nodes[static_cast<std::size_t>(n.parent)].children;
            // `children` holds positions, so the search is for the node's position and not for its
            // id.
            return static_cast<int>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
        };

        // Gone: told to a parent that stays.
        for (std::size_t i = 1; i < old.nodes.size(); ++i) {
            // Both this loop and the one for new nodes start at 1, so the node at position 0 is
            // not checked for coming or going.
            const AccessibleNode& was = old.nodes[i];
            auto now = index.find(was.id);
            // Parents are compared by id, since positions shift as soon as a node is added earlier
            // in the list. A moved node counts as gone and as come: when 7 goes from parent 3 to
            // parent 5 and both stay, 3 gets a "remove" and 5 an "add".
            bool moved = now != index.end() &&
                parentId(current, current.nodes[static_cast<std::size_t>(now->second)]) != parentId(old, was);
            if (now != index.end() && !moved)
                continue;
            std::uint64_t parent = parentId(old, was);
            // Tells only the top of a branch that vanished. When panel 9 loses dialog 20 with its
            // buttons 21 and 22, 9 hears that 20 went; 21 and 22 are skipped, because their parent
            // 20 is no longer in the index.
            if (index.count(parent) == 0)
                continue;
            // The position sent is the one the child had in the old tree, the one readers still
            // know.
            EmitObject(parent, "ChildrenChanged", "remove", indexInParent(old, static_cast<int>(i)), 0,
                       Reference(PathOf(was.id)));
        }
        // Come: told to a parent that was there (what comes under a new node comes with it).
        for (std::size_t i = 1; i < current.nodes.size(); ++i) {
            const AccessibleNode& is = current.nodes[i];
            auto was = oldIndex.find(is.id);
            std::uint64_t parent = parentId(current, is);
            bool moved =
                was != oldIndex.end() && parentId(old, old.nodes[static_cast<std::size_t>(was->second)]) != parent;
            if (was != oldIndex.end() && !moved)
                continue;
            if (oldIndex.count(parent) == 0)
                continue;
            EmitObject(parent, "ChildrenChanged", "add", indexInParent(current, static_cast<int>(i)), 0,
                       Reference(PathOf(is.id)));
        }

        // Names, states and text of what stayed.
        std::uint64_t focusWas = 0, focusIs = 0;
        // Zero means that nothing is focused. If several nodes carry the bit, the last one in the
        // list counts.
        for (const AccessibleNode& n : old.nodes)
            if (n.states & st::kFocused)
                focusWas = n.id;
        for (const AccessibleNode& n : current.nodes)
            if (n.states & st::kFocused)
                focusIs = n.id;
        for (const AccessibleNode& is : current.nodes) {
            auto was = oldIndex.find(is.id);
            if (was == oldIndex.end()) {
                // A pop-up that came is announced by its showing.
                if (is.role == AccessibleRole::Alert || is.role == AccessibleRole::Dialog)
                    EmitObject(is.id, "StateChanged", "showing", 1, 0, g_variant_new_int32(0));
                continue;
            }
            const AccessibleNode& w = old.nodes[static_cast<std::size_t>(was->second)];
            // Each event carries the new value, so a reader need not call back for it.
            if (w.name != is.name)
                EmitObject(is.id, "PropertyChange", "accessible-name", 0, 0, g_variant_new_string(is.name.c_str()));
            if (w.description != is.description)
                EmitObject(is.id, "PropertyChange", "accessible-description", 0, 0,
                           g_variant_new_string(is.description.c_str()));
            if (w.role != is.role)
                EmitObject(is.id, "PropertyChange", "accessible-role", 0, 0, g_variant_new_uint32(RoleNumber(is.role)));
            // XOR leaves the bits that differ. Focus is taken out because it concerns two nodes at
            // once and is told after the loop, in a fixed order.
            std::uint32_t changed = (w.states ^ is.states) & ~st::kFocused;
            for (const StateMapping& m : kStates)
                if (changed & m.bit)
                    EmitObject(is.id, "StateChanged", m.event, (is.states & m.bit) ? 1 : 0, 0, g_variant_new_int32(0));
            if (w.text != is.text) {
                // The part that differs, in characters: what went and what came.
                std::vector<std::size_t> a = CharacterStarts(w.text), b = CharacterStarts(is.text);
                // From "hello" to "help" three characters match at the front and none at the back,
                // so p is 3, gone is 2 ("lo") and came is 1 ("p"): a delete and then an insert,
                // both at offset 3.
                std::size_t prefix = 0;
                while (prefix < a.size() && prefix < b.size() &&
                       Slice(w.text, static_cast<int>(prefix), static_cast<int>(prefix) + 1) ==
                           Slice(is.text, static_cast<int>(prefix), static_cast<int>(prefix) + 1))
                    ++prefix;
                std::size_t suffix = 0;
                // The limits keep the suffix from reaching into the prefix. From "aaa" to "aa" the
                // prefix is 2 and nothing is left of the new text, so the suffix stays 0 and one
                // character is deleted at 2. Without them the same letters would be counted twice
                // and `came` would turn negative.
                while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
                       Slice(w.text, static_cast<int>(a.size() - suffix - 1), static_cast<int>(a.size() - suffix)) ==
                           Slice(is.text, static_cast<int>(b.size() - suffix - 1), static_cast<int>(b.size() - suffix)))
                    ++suffix;
                auto p = static_cast<int>(prefix);
                int gone = static_cast<int>(a.size() - prefix - suffix);
                int came = static_cast<int>(b.size() - prefix - suffix);
                // The delete goes out before the insert: applied in that order to the old text,
                // the two give the new one. Both may use p, as the text before it is unchanged.
                if (gone > 0)
                    EmitObject(is.id, "TextChanged", "delete", p, gone,
                               g_variant_new_string(Slice(w.text, p, p + gone).c_str()));
                if (came > 0)
                    EmitObject(is.id, "TextChanged", "insert", p, came,
                               g_variant_new_string(Slice(is.text, p, p + came).c_str()));
            }
            // Sent after the text events, so that the new offset fits the text a reader has by
            // then.
            if (w.caret != is.caret && HasText(is.role))
                EmitObject(is.id, "TextCaretMoved", "", is.caret, 0, g_variant_new_int32(0));
        }
        // Told after all other changes, with the loss before the gain, so that a reader does not
        // see two nodes focused at once.
        if (focusWas != focusIs) {
            // A node that left the tree gets no event of its own, since its path no longer leads
            // to a node.
            if (focusWas && index.count(focusWas))
                EmitObject(focusWas, "StateChanged", "focused", 0, 0, g_variant_new_int32(0));
            if (focusIs) {
                EmitObject(focusIs, "StateChanged", "focused", 1, 0, g_variant_new_int32(0));
                // The same news a second time, for readers that registered for the Focus event and
                // not for StateChanged.
                Emit(PathOf(focusIs), "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0, g_variant_new_int32(0));
            }
        }
    }

    // ---- calls

    GVariant* States(const AccessibleNode* node, bool root) const
    {
        // All states fit in two 32-bit words, and both are sent even when the second is zero.
        std::uint32_t words[2] = {0, 0};
        if (root) {
            SetState(words, kEnabledState);
            SetState(words, kSensitive);
            SetState(words, kVisibleState);
            SetState(words, kShowingState);
        } else if (!node) {
            // A reader may still hold the path of a node that has left the tree. Defunct tells it
            // so, and is the one state such a path has.
            SetState(words, kDefunct);
        } else {
            for (const StateMapping& m : kStates)
                if (node->states & m.bit)
                    SetState(words, m.state);
            // No bit of ours stands for this state, so it follows from the role. The same goes for
            // the single-line state of the fields below.
            if (node->role == AccessibleRole::Frame)
                SetState(words, kActive);
            if (node->role == AccessibleRole::Entry || node->role == AccessibleRole::PasswordText)
                SetState(words, kSingleLine);
        }
        // "@au" takes the finished array as it is. The array copies the words, so the local
        // variable may end with the function.
        return g_variant_new("(@au)",
                             g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, words, 2, sizeof(std::uint32_t)));
    }

    // The application has one child, the frame, as soon as there is a snapshot with nodes in it. A
    // node that is gone has an empty list and not an error.
    GVariant* Children(const Target& target, const AccessibleNode* node) const
    {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(so)"));
        if (target.root) {
            if (haveCurrent && !current.nodes.empty())
                g_variant_builder_add_value(&list, Reference(PathOf(kFrameId)));
        } else if (node) {
            for (int child : node->children)
                g_variant_builder_add_value(&list, NodeReference(child));
        }
        // Passing the builder to g_variant_new also ends it, so it needs no clearing here.
        return g_variant_new("(a(so))", &list);
    }

    // Climbs one step towards the desktop: from a node to its parent, from a node without one to
    // the application root, and from the root to the desktop object that Embed returned. A node
    // that is gone answers the null reference.
    GVariant* Parent(const Target& target, const AccessibleNode* node) const
    {
        if (target.root)
            return desktopName.empty() ? NullReference()
                                       : g_variant_new("(so)", desktopName.c_str(), desktopPath.c_str());
        if (!node)
            return NullReference();
        if (node->parent < 0)
            return Reference(kRootPath);
        return NodeReference(node->parent);
    }

    // Answers -1 where there is no position to give: for the root, for a node that is gone and for
    // one its parent does not list. A node without a parent is the application's one child and so
    // has index 0.
    int IndexInParent(const Target& target, const AccessibleNode* node) const
    {
        if (target.root || !node)
            return -1;
        if (node->parent < 0)
            return 0;
        const auto& siblings = current.nodes[static_cast<std::size_t>(node->parent)].children;
        // The node's position follows from its address. This works because `node` came from Node
        // and so points into current.nodes; a copy of the node would give nonsense.
        auto self = static_cast<int>(node - current.nodes.data());
        auto it = std::find(siblings.begin(), siblings.end(), self);
        return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
    }

    // What this very node offers, judged by its role. Introspect lists Action and Text for any
    // node path, as it does not look at the tree, so readers learn the truth here.
    GVariant* Interfaces(const Target& target, const AccessibleNode* node) const
    {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&list, "s", "org.a11y.atspi.Accessible");
        if (target.root) {
            g_variant_builder_add(&list, "s", "org.a11y.atspi.Application");
        } else if (node) {
            g_variant_builder_add(&list, "s", "org.a11y.atspi.Component");
            if (HasAction(node->role))
                g_variant_builder_add(&list, "s", "org.a11y.atspi.Action");
            if (HasText(node->role))
                g_variant_builder_add(&list, "s", "org.a11y.atspi.Text");
        }
        return g_variant_new("(as)", &list);
    }

    // A node's text as the Text interface serves it: a field's text, a label's name.
    static const std::string& TextOf(const AccessibleNode& node)
    {
        // The two kinds of field keep what was typed in `text`; labels and headings show their
        // name. Reading and counting must both go through here, or offsets and text would not
        // match.
        return node.role == AccessibleRole::Entry || node.role == AccessibleRole::PasswordText ? node.text : node.name;
    }

    // Only puts the wish in a queue. The main thread fetches it with TakeRequests, so the worker
    // does not touch the app's own objects.
    void Request(AccessibleRequest::Kind kind, std::uint64_t id)
    {
        std::lock_guard lock(mutex);
        // If the main thread does not collect them, the list stops at 64 and further requests are
        // dropped, so it cannot grow without end.
        if (requests.size() < 64)
            requests.push_back({kind, id});
    }

    // Answers one method call from the latest snapshot, testing interface and method names in
    // turn. Accessible methods also answer for a node that has left the tree, with empty or
    // default values; for Component, Action and Text such a call drops through to the error at the
    // end. A null result comes with `error` set.
    GVariant* Call(const Target& target, const char* iface, const char* method, GVariant* args, GError** error)
    {
        Called();
        // Looked up after Called, which may have swapped in a new snapshot; a pointer taken before
        // it would dangle.
        const AccessibleNode* node = target.root ? nullptr : Node(target.id);
        std::string name = iface;
        std::string m = method;
        // The cache is answered with an empty list, so readers get the tree by asking the objects
        // themselves.
        if (name == "org.a11y.atspi.Cache" && m == "GetItems")
            return g_variant_new_parsed("(@a((so)(so)(so)iiassusau) [],)");
        if (name == "org.a11y.atspi.Accessible") {
            if (m == "GetChildren")
                return Children(target, node);
            if (m == "GetChildAtIndex") {
                gint32 at = 0;
                g_variant_get(args, "(i)", &at);
                if (target.root)
                    return g_variant_new("(@(so))",
                                         at == 0 && haveCurrent ? Reference(PathOf(kFrameId)) : NullReference());
                // The index comes from the reader, so it is checked at both ends: with three
                // children 0 to 2 are good, and -1 or 3 gives the null reference and no error.
                if (!node || at < 0 || at >= static_cast<int>(node->children.size()))
                    return g_variant_new("(@(so))", NullReference());
                return g_variant_new("(@(so))", NodeReference(node->children[static_cast<std::size_t>(at)]));
            }
            if (m == "GetIndexInParent")
                return g_variant_new("(i)", IndexInParent(target, node));
            if (m == "GetRelationSet")
                return g_variant_new_parsed("(@a(ua(so)) [],)");
            // A node that is gone answers 0, the same number RoleNumber falls back to.
            if (m == "GetRole")
                return g_variant_new("(u)", target.root ? kApplicationRole : node ? RoleNumber(node->role) : 0u);
            if (m == "GetRoleName" || m == "GetLocalizedRoleName")
                return g_variant_new("(s)", target.root ? "application" : node ? RoleName(node->role) : "invalid");
            if (m == "GetState")
                return States(node, target.root);
            if (m == "GetAttributes") {
                GVariantBuilder attrs;
                g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
                // The same path is served as AccessibleId in Property. A node without one gets an
                // empty map.
                if (node && !node->path.empty())
                    g_variant_builder_add(&attrs, "{ss}", "scene-path", node->path.c_str());
                return g_variant_new("(a{ss})", &attrs);
            }
            if (m == "GetApplication")
                return g_variant_new("(@(so))", Reference(kRootPath));
            if (m == "GetInterfaces")
                return Interfaces(target, node);
        }
        if (name == "org.a11y.atspi.Application") {
            if (m == "GetLocale")
                return g_variant_new("(s)", "en_US");
            if (m == "GetApplicationBusAddress")
                return g_variant_new("(s)", "");
        }
        if (name == "org.a11y.atspi.Component" && node) {
            // Bounds are cut to whole numbers, 10.7 becoming 10. GetExtents, GetPosition, GetSize
            // and Contains share these values and so agree with one another.
            auto r = node->bounds;
            auto x = static_cast<gint32>(r.x), y = static_cast<gint32>(r.y);
            auto w = static_cast<gint32>(r.width), h = static_cast<gint32>(r.height);
            // The double parentheses matter: the reply is a tuple with one (iiii) struct in it, as
            // kIntrospection declares, while GetPosition and GetSize return separate integers.
            if (m == "GetExtents")
                return g_variant_new("((iiii))", x, y, w, h);
            if (m == "GetPosition")
                return g_variant_new("(ii)", x, y);
            if (m == "GetSize")
                return g_variant_new("(ii)", w, h);
            if (m == "Contains") {
                gint32 px = 0, py = 0;
                guint32 coords = 0;
                g_variant_get(args, "(iiu)", &px, &py, &coords);
                // The right and bottom edges are outside: x 10 with width 5 holds 10 to 14 and not
                // 15, so two neighbours that share an edge do not both claim a point.
                return g_variant_new("(b)", px >= x && py >= y && px < x + w && py < y + h);
            }
            if (m == "GetAccessibleAtPoint") {
                gint32 px = 0, py = 0;
                guint32 coords = 0;
                g_variant_get(args, "(iiu)", &px, &py, &coords);
                // The deepest node under the point, the last drawn first.
                int found = -1;
                auto fx = static_cast<float>(px), fy = static_cast<float>(py);
                // The stack is filled in reverse so that children come off it in order, each node
                // before its own descendants. Every hit replaces `found`, so the last one wins:
                // with A, its child A1 and a later sibling B all under the point, the order is A,
                // A1, B and the answer is B. Without B it is A1.
                std::vector<int> stack(node->children.rbegin(), node->children.rend());
                while (!stack.empty()) {
                    int at = stack.back();
                    stack.pop_back();
                    const AccessibleNode& c = current.nodes[static_cast<std::size_t>(at)];
                    // Missing the point rules out this node alone. Its children are pushed all the
                    // same, since they may reach beyond its bounds.
                    if ((c.states & st::kShowing) && fx >= c.bounds.x && fy >= c.bounds.y &&
                        fx < c.bounds.x + c.bounds.width && fy < c.bounds.y + c.bounds.height)
                        found = at;
                    for (auto it = c.children.rbegin(); it != c.children.rend(); ++it)
                        stack.push_back(*it);
                }
                // The node asked is no candidate itself, so a point that lies in it but in none of
                // its descendants gives the null reference.
                return g_variant_new("(@(so))", found < 0 ? NullReference() : NodeReference(found));
            }
            if (m == "GetLayer")
                return g_variant_new("(u)", node->role == AccessibleRole::Frame ? 7u : 3u); // window, widget
            if (m == "GetMDIZOrder")
                return g_variant_new("(n)", gint16{0});
            if (m == "GetAlpha")
                return g_variant_new("(d)", 1.0);
            if (m == "GrabFocus") {
                // True says that the node can take the focus and the wish was passed on. The focus
                // itself moves later, on the main thread, and readers hear of it from a following
                // snapshot.
                bool can = (node->states & st::kFocusable) != 0;
                if (can)
                    Request(AccessibleRequest::Kind::Focus, node->id);
                return g_variant_new("(b)", can);
            }
        }
        if (name == "org.a11y.atspi.Action" && node && HasAction(node->role)) {
            // Each of these nodes has one action, at index 0; the role only decides its name.
            const char* action = node->role == AccessibleRole::ToggleButton                         ? "toggle"
                : node->role == AccessibleRole::Entry || node->role == AccessibleRole::PasswordText ? "activate"
                                                                                                    : "click";
            // Must stay ahead of the index below: GetActions has no arguments, and reading "(i)"
            // from its empty tuple would not match.
            if (m == "GetActions")
                return g_variant_new_parsed("([(%s, '', '')],)", action);
            gint32 at = 0;
            g_variant_get(args, "(i)", &at);
            // Matches NActions, which is 1 for these nodes. Another index is an error that names
            // it.
            if (at != 0) {
                g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no action %d", at);
                return nullptr;
            }
            if (m == "GetName" || m == "GetLocalizedName")
                return g_variant_new("(s)", action);
            if (m == "GetDescription" || m == "GetKeyBinding")
                return g_variant_new("(s)", "");
            if (m == "DoAction") {
                // Needs both bits, so a disabled button answers false and queues nothing. As with
                // GrabFocus, true means passed on and not yet done.
                bool can = (node->states & st::kEnabled) && (node->states & st::kFocusable);
                if (can)
                    Request(AccessibleRequest::Kind::Activate, node->id);
                return g_variant_new("(b)", can);
            }
        }
        if (name == "org.a11y.atspi.Text" && node && HasText(node->role)) {
            // A reference into the snapshot. It stays good for the rest of the call, because
            // nothing after Called swaps the tree.
            const std::string& text = TextOf(*node);
            int count = Length(text);
            auto r = node->bounds;
            if (m == "GetText") {
                gint32 from = 0, to = 0;
                g_variant_get(args, "(ii)", &from, &to);
                return g_variant_new("(s)", Slice(text, from, to).c_str());
            }
            if (m == "GetCharacterAtOffset") {
                gint32 at = 0;
                g_variant_get(args, "(i)", &at);
                // An offset outside the text gives character 0 and not an error. `count` is in
                // characters, so an accented letter is one offset.
                std::string one = at >= 0 && at < count ? Slice(text, at, at + 1) : std::string();
                gunichar c = one.empty() ? 0 : g_utf8_get_char(one.c_str());
                return g_variant_new("(i)", static_cast<gint32>(c));
            }
            if (m == "GetTextAtOffset" || m == "GetStringAtOffset" || m == "GetTextBeforeOffset" ||
                m == "GetTextAfterOffset") {
                gint32 at = 0;
                guint32 unit = 0;
                g_variant_get(args, "(iu)", &at, &unit);
                // One character for the character boundary (0); the whole single-line text
                // for words, sentences and lines alike, which is what these short texts are.
                if (m == "GetTextBeforeOffset" || m == "GetTextAfterOffset") {
                    if (unit == 0) {
                        // In "cat" at offset 1, "before" gives "c" with 0 and 1, and "after" gives
                        // "t" with 2 and 3. "After" at offset 2 would be character 3, which does
                        // not exist, so the answer is empty with 0 and 0.
                        int c = m == "GetTextBeforeOffset" ? at - 1 : at + 1;
                        if (c < 0 || c >= count)
                            return g_variant_new("(sii)", "", 0, 0);
                        return g_variant_new("(sii)", Slice(text, c, c + 1).c_str(), c, c + 1);
                    }
                    // For the larger units the whole text is a single piece, so there is none
                    // before or after it.
                    return g_variant_new("(sii)", "", 0, 0);
                }
                if (unit == 0) {
                    // A caret at the end of the text asks for offset `count`; it gets an empty
                    // range at that very offset.
                    if (at < 0 || at >= count)
                        return g_variant_new("(sii)", "", at, at);
                    return g_variant_new("(sii)", Slice(text, at, at + 1).c_str(), at, at + 1);
                }
                return g_variant_new("(sii)", text.c_str(), 0, count);
            }
            // Refused, as what Request queues is a kind and a node id, with no place for an
            // offset.
            if (m == "SetCaretOffset")
                return g_variant_new("(b)", FALSE);
            // One run without attributes, from 0 to the end of the text, so a reader stepping from
            // run to run is done after the first.
            if (m == "GetAttributes")
                return g_variant_new_parsed("(@a{ss} {}, 0, %i)", count);
            if (m == "GetDefaultAttributes" || m == "GetDefaultAttributeSet")
                return g_variant_new_parsed("(@a{ss} {},)");
            if (m == "GetNSelections")
                return g_variant_new("(i)", 0);
            if (m == "GetSelection")
                return g_variant_new("(ii)", 0, 0);
            // No character is measured on its own: the bounds of the whole node are given for any
            // offset or range.
            if (m == "GetCharacterExtents" || m == "GetRangeExtents")
                return g_variant_new("(iiii)", static_cast<gint32>(r.x), static_cast<gint32>(r.y),
                                     static_cast<gint32>(r.width), static_cast<gint32>(r.height));
            // For the same reason no point can be turned into a character, and -1 says so.
            if (m == "GetOffsetAtPoint")
                return g_variant_new("(i)", -1);
        }
        // Also reached by a known method when the node is gone or its role lacks the interface, as
        // with GetText on an image.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s.%s is not served here", iface, method);
        return nullptr;
    }

    // Reads one property by the same rules as Call: Called first, the node after it. Null means
    // that there is no such property for this object, and HandleGet makes the error out of it.
    GVariant* Property(const Target& target, const char* iface, const char* property)
    {
        Called();
        const AccessibleNode* node = target.root ? nullptr : Node(target.id);
        std::string name = iface, p = property;
        if (name == "org.a11y.atspi.Accessible") {
            if (p == "Name")
                return g_variant_new_string(target.root ? appName.c_str() : node ? node->name.c_str() : "");
            if (p == "Description")
                return g_variant_new_string(node ? node->description.c_str() : "");
            if (p == "Parent")
                return Parent(target, node);
            if (p == "ChildCount") {
                // Has to give the same count as Children, or readers would ask for a child that is
                // not there.
                if (target.root)
                    return g_variant_new_int32(haveCurrent && !current.nodes.empty() ? 1 : 0);
                return g_variant_new_int32(node ? static_cast<gint32>(node->children.size()) : 0);
            }
            if (p == "Locale")
                return g_variant_new_string("en_US");
            if (p == "AccessibleId")
                return g_variant_new_string(node ? node->path.c_str() : "");
            if (p == "HelpText")
                return g_variant_new_string("");
        }
        if (name == "org.a11y.atspi.Application") {
            if (p == "ToolkitName")
                return g_variant_new_string("Velmoro");
            if (p == "Version" || p == "AtspiVersion")
                return g_variant_new_string(p == "Version" ? "1.0" : "2.1");
            if (p == "Id")
                return g_variant_new_int32(appId);
        }
        // Answers 0 and no error for nodes without actions, because Introspect offers the Action
        // interface on every node path.
        if (name == "org.a11y.atspi.Action" && p == "NActions")
            return g_variant_new_int32(node && HasAction(node->role) ? 1 : 0);
        if (name == "org.a11y.atspi.Text" && node) {
            if (p == "CharacterCount")
                return g_variant_new_int32(Length(TextOf(*node)));
            if (p == "CaretOffset")
                return g_variant_new_int32(node->caret);
        }
        return nullptr;
    }

    // ---- connection

    bool Connect(std::string& why);
    void Disconnect();
};

namespace {

using Shared = AtspiPublisher::Shared;

// GDBus calls this for each method, with the CallTarget from Dispatch, or cacheTarget for the
// cache object, as `data`. The invocation must be answered exactly once, hence the exclusive
// branches. They hand the result or the error over to GDBus, so nothing is freed here.
void HandleCall(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* method, GVariant* args,
                GDBusMethodInvocation* invocation, gpointer data)
{
    auto* call = static_cast<CallTarget*>(data);
    GError* error = nullptr;
    GVariant* result = call->shared->Call(call->target, iface, method, args, &error);
    if (result)
        g_dbus_method_invocation_return_value(invocation, result);
    else if (error)
        g_dbus_method_invocation_take_error(invocation, error);
    else
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// GDBus expects either a value or a set error. Property returns a bare null, so the error is
// filled in here.
GVariant* HandleGet(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* property,
                    GError** error, gpointer data)
{
    auto* call = static_cast<CallTarget*>(data);
    GVariant* value = call->shared->Property(call->target, iface, property);
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return value;
}

// The one write accepted is an int32 for Id on the application root. Everything else is turned
// down as read-only, whatever the property is.
gboolean HandleSet(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* property,
                   GVariant* value, GError** error, gpointer data)
{
    auto* call = static_cast<CallTarget*>(data);
    // The registry gives the application its id.
    if (call->target.root && std::string(iface) == "org.a11y.atspi.Application" && std::string(property) == "Id" &&
        g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        call->shared->appId = g_variant_get_int32(value);
        return TRUE;
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
    return FALSE;
}

// Shared by all objects, the cache included; what tells them apart is the user data each is
// registered or dispatched with.
const GDBusInterfaceVTable kVTable = {HandleCall, HandleGet, HandleSet, {nullptr}};

gchar** Enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer data)
{
    // Only the root is listed; every other node is dispatched on demand.
    (void)data;
    // Two slots for one name: the zeroed second slot ends the list. GDBus frees the strings and
    // the array, so both come from GLib's allocator.
    gchar** names = g_new0(gchar*, 2);
    names[0] = g_strdup("root");
    return names;
}

// Tells GDBus which interfaces a path has; null says that there is no such object. It goes by the
// name's form alone, so an id that has left the tree still gets the full list.
GDBusInterfaceInfo** Introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node, gpointer data)
{
    auto* shared = static_cast<Shared*>(data);
    std::optional<Target> target = ParseNode(node);
    if (!target)
        return nullptr;
    std::vector<const char*> names = {"org.a11y.atspi.Accessible"};
    if (target->root) {
        names.push_back("org.a11y.atspi.Application");
    } else {
        names.push_back("org.a11y.atspi.Component");
        names.push_back("org.a11y.atspi.Action");
        names.push_back("org.a11y.atspi.Text");
    }
    GPtrArray* list = g_ptr_array_new();
    // GDBus drops one reference for each entry when it is done, so each is given one. Otherwise
    // descriptions that belong to shared->info would lose a reference it still counts on.
    for (const char* name : names)
        g_ptr_array_add(list, g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(shared->info, name)));
    // GDBus looks for this null to find the end of the list.
    g_ptr_array_add(list, nullptr);
    // FALSE frees only the GPtrArray around the pointers; the pointers themselves go to GDBus,
    // which frees them.
    return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(list, FALSE));
}

// Picks the handlers and their user data for one path and interface. Null turns the request away,
// for a name that ParseNode refuses or an interface that kIntrospection does not have. Whether the
// node exists and its role fits is decided later, in Call and Property.
const GDBusInterfaceVTable* Dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar* iface,
                                     const gchar* node, gpointer* out, gpointer data)
{
    auto* shared = static_cast<Shared*>(data);
    std::optional<Target> target = ParseNode(node);
    if (!target || !g_dbus_node_info_lookup_interface(shared->info, iface))
        return nullptr;
    // GDBus does not say when it is done with what a dispatch hands it, so the records live
    // as long as the publisher, one per node name.
    auto& record = shared->targets[node];
    // operator[] leaves an empty pointer at the first use of a name; later calls for that node
    // find the same record again, so its address stays as GDBus may have it.
    if (!record)
        record = std::make_unique<CallTarget>();
    record->shared = shared;
    record->target = *target;
    *out = record.get();
    return &kVTable;
}

const GDBusSubtreeVTable kSubtree = {Enumerate, Introspect, Dispatch, {nullptr}};

// Serves both subscriptions made in Connect and tells them apart by the signal's name. It runs on
// the loop's thread, so listenerCounts needs no lock.
void ListenerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* args,
                     gpointer data)
{
    auto* shared = static_cast<Shared*>(data);
    // The unpacking below fits a pair of strings only, and g_variant_get must not be given another
    // type.
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ss)")))
        return;
    const gchar* owner = nullptr;
    const gchar* event = nullptr;
    // "&s" borrows the strings from `args`; the key below makes copies that outlive the signal.
    g_variant_get(args, "(&s&s)", &owner, &event);
    auto key = std::make_pair(std::string(owner), std::string(event));
    if (std::string(signal) == "EventListenerRegistered") {
        // The first listener compares with a snapshot of its own time, not an old one.
        if (shared->listenerCounts.empty())
            shared->haveCurrent = false;
        // A new key starts at 0, so the first registration makes it 1.
        ++shared->listenerCounts[key];
    } else if (auto it = shared->listenerCounts.find(key); it != shared->listenerCounts.end()) {
        // A reader that registered twice for an event keeps its entry at the first withdrawal and
        // loses it at the second. A withdrawal for an unknown key changes nothing.
        if (--it->second <= 0)
            shared->listenerCounts.erase(it);
    }
    // Counts the different pairs and not the registrations: one reader registered twice for one
    // event and another once make 2.
    shared->listeners.store(static_cast<int>(shared->listenerCounts.size()));
}

} // namespace

// Goes from the session bus to the accessibility bus, serves the objects there, learns who listens
// and puts the app on the desktop. At the first failure it stops with the reason in `why`; what
// was set up by then is left for Disconnect, which the caller runs. The calls block for up to 3000
// ms each, so this belongs on the loop's thread.
bool AtspiPublisher::Shared::Connect(std::string& why)
{
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        why = std::string("no session bus (") + (error ? error->message : "?") + ")";
        g_clear_error(&error);
        return false;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    // The session bus is needed for this one question. Only our own reference is dropped; other
    // users of the shared connection keep theirs.
    g_object_unref(session);
    if (!reply) {
        why = std::string("no accessibility bus (") + (error ? error->message : "?") + ")";
        g_clear_error(&error);
        return false;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // Copied, because `address` points into the reply that is released next.
    std::string a11yAddress = address ? address : "";
    g_variant_unref(reply);
    // The message bus flag makes GDBus introduce itself to the bus, which is what gives the
    // connection the unique name read below.
    bus = g_dbus_connection_new_for_address_sync(
        a11yAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        why = std::string("the accessibility bus does not answer (") + (error ? error->message : "?") + ")";
        g_clear_error(&error);
        return false;
    }
    // Losing the accessibility bus must not end the app, which goes on without readers.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    uniqueName = g_dbus_connection_get_unique_name(bus);
    info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!info) {
        why = std::string("bad interface description (") + (error ? error->message : "?") + ")";
        g_clear_error(&error);
        return false;
    }
    // Comes before Embed, because the registry may ask for the root object as soon as it knows of
    // it. Without the flag GDBus would refuse every node that Enumerate does not list, which is
    // all but the root.
    subtree = g_dbus_connection_register_subtree(
        bus, kObjectsPath, &kSubtree, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, &error);
    if (!subtree) {
        why = std::string("cannot serve the accessible objects (") + (error ? error->message : "?") + ")";
        g_clear_error(&error);
        return false;
    }
    // Filled in before the object is registered, since a call could use it from then on.
    cacheTarget.shared = this;
    cacheTarget.target = Target{true, 0};
    cacheObject = g_dbus_connection_register_object(bus, "/org/a11y/atspi/cache",
                                                    g_dbus_node_info_lookup_interface(info, "org.a11y.atspi.Cache"),
                                                    &kVTable, &cacheTarget, nullptr, nullptr);

    // Who listens: the registry's list now, and its news from here on.
    listenerAdded = g_dbus_connection_signal_subscribe(bus, kRegistryName, "org.a11y.atspi.Registry",
                                                       "EventListenerRegistered", kRegistryPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, ListenerChanged, this, nullptr);
    listenerRemoved = g_dbus_connection_signal_subscribe(bus, kRegistryName, "org.a11y.atspi.Registry",
                                                         "EventListenerDeregistered", kRegistryPath, nullptr,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, ListenerChanged, this, nullptr);
    // Asked after the two subscriptions, so that a listener registering in between is not missed.
    reply =
        g_dbus_connection_call_sync(bus, kRegistryName, kRegistryPath, "org.a11y.atspi.Registry", "GetRegisteredEvents",
                                    nullptr, G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (!reply) {
        why = std::string("no accessibility registry (") + (error ? error->message : "?") + ")";
        g_clear_error(&error);
        return false;
    }
    GVariantIter* events = nullptr;
    g_variant_get(reply, "(a(ss))", &events);
    const gchar* owner = nullptr;
    const gchar* event = nullptr;
    // Counted just as ListenerChanged does, so that a later withdrawal finds the entry it takes
    // from.
    while (g_variant_iter_next(events, "(&s&s)", &owner, &event))
        ++listenerCounts[{owner, event}];
    g_variant_iter_free(events);
    g_variant_unref(reply);
    // Stored before `embedded` is set, so the first time Wanted can be true it already knows about
    // the listeners.
    listeners.store(static_cast<int>(listenerCounts.size()));

    // The application's root goes on the desktop.
    reply = g_dbus_connection_call_sync(bus, kRegistryName, kRootPath, "org.a11y.atspi.Socket", "Embed",
                                        g_variant_new("((so))", uniqueName.c_str(), kRootPath),
                                        G_VARIANT_TYPE("((so))"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (!reply) {
        why = std::string("the accessibility registry refused the app (") + (error ? error->message : "?") + ")";
        g_clear_error(&error);
        return false;
    }
    const gchar* desktopBus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(reply, "((&s&o))", &desktopBus, &path);
    // Both strings lie in the reply, so they are copied before it is released. Parent gives them
    // as the root's parent.
    desktopName = desktopBus;
    desktopPath = path;
    g_variant_unref(reply);
    // The last step: from here on Wanted may answer true and the main thread starts to publish.
    embedded.store(true);
    return true;
}

// Undoes as much of Connect as was done: each id is tested, so a half-finished Connect can be
// cleaned up too. `embedded` goes first, which makes Wanted false. `bus` ends up null, so a second
// call returns early and Emit does nothing.
void AtspiPublisher::Shared::Disconnect()
{
    embedded.store(false);
    if (!bus)
        return;
    if (listenerAdded)
        g_dbus_connection_signal_unsubscribe(bus, listenerAdded);
    if (listenerRemoved)
        g_dbus_connection_signal_unsubscribe(bus, listenerRemoved);
    if (cacheObject)
        g_dbus_connection_unregister_object(bus, cacheObject);
    if (subtree)
        g_dbus_connection_unregister_subtree(bus, subtree);
    // Sends out what is still queued; closing comes after it so that the last events are not lost.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    bus = nullptr;
}

// A cheap look at the environment that opens no connection. NO_AT_BRIDGE=1 is tested first, so it
// wins over any bus; then comes a named address, and last the socket file "bus" in the runtime
// directory. An empty variable counts as not set.
bool AtspiPublisher::SessionBusNamed()
{
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::string(off) == "1")
        return false;
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    // The overload with an error code answers false where the other would throw, for example in a
    // directory that cannot be read.
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// Leaves the connecting to the loop. Each lambda holds its own shared_ptr, so Shared is there for
// as long as a task may run.
AtspiPublisher::AtspiPublisher(std::string appName) : shared_(std::make_shared<Shared>())
{
    shared_->appName = std::move(appName);
    // Everything on the bus happens on the loop's thread; the connection goes there too.
    loop_ = std::make_unique<GlibLoopThread>([shared = shared_] { shared->Disconnect(); });
    loop_->Invoke([shared = shared_] {
        std::string why;
        // A failure leaves the app running without readers: Disconnect clears up what Connect had
        // done, `embedded` stays false, and the reason waits for TakeRequests.
        if (!shared->Connect(why)) {
            shared->Disconnect();
            std::lock_guard lock(shared->mutex);
            shared->offReason = "Accessibility: screen readers cannot read the app: " + why;
        }
    });
}

AtspiPublisher::~AtspiPublisher()
{
    // Must come first: until the loop has stopped, the worker may still read `info` in Introspect
    // or Dispatch.
    loop_->Stop();
    if (shared_->info)
        g_dbus_node_info_unref(shared_->info);
}

bool AtspiPublisher::Wanted() const { return shared_->Wanted(); }

// Called on the main thread. Snapshots that come faster than the worker takes them are merged:
// after three calls in a row there is one task in the queue, and only the third tree is compared
// with the current one.
void AtspiPublisher::Publish(AccessibleTree tree)
{
    bool schedule = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending = std::move(tree);
        // Remembers under the lock whether a task is needed, so that the loop is called after the
        // lock is released.
        schedule = !shared_->scheduled;
        shared_->scheduled = true;
    }
    // Wakes a call that waits in Called. It then takes the snapshot itself, and the task queued
    // below finds nothing to do.
    shared_->fresh.notify_all();
    if (schedule)
        loop_->Invoke([shared = shared_] { shared->TakePending(); });
}

// To be called regularly on the main thread: it empties the queue that GrabFocus and DoAction
// fill, in the order the requests came, and is also the way a failed connection gets into the log.
std::vector<AccessibleRequest> AtspiPublisher::TakeRequests()
{
    std::vector<AccessibleRequest> out;
    std::string reason;
    {
        std::lock_guard lock(shared_->mutex);
        // Swapping with empty locals takes everything and leaves the shared fields empty, so a
        // request is handed out once and the reason is logged once.
        out.swap(shared_->requests);
        reason.swap(shared_->offReason);
    }
    // Logged after the lock is released, so a slow log does not hold up the worker.
    if (!reason.empty())
        Log::Warning(reason);
    return out;
}

} // namespace velmoro
