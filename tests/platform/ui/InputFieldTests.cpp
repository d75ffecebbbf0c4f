// Input fields: focus by tap, typing and editing keys, passwords, placeholders, limits.

#include "tests/support/UiTestKit.h"

#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"

using namespace velmoro;
using namespace velmoro::test;

namespace {

// Two input fields on a full-screen page are driven through taps, typed text and editing keys, and
// the tests compare text, caret, focus, events and clipboard afterwards. The struct keeps plain
// pointers to fields that belong to the loaded scene, so they are good only while the fixture
// lives. A field must be tapped before typing reaches it, and keys and text sent together follow a
// fixed order that several expectations rest on.
struct FormScene {
    InputField* email = nullptr;
    InputField* password = nullptr;
    void Build(Engine& engine)
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        // The page is created first and so lies under the fields; it catches the taps that miss
        // them.
        ui::RectOf(ui::CreateImage(*canvas, "Page", Color::White())->object()).Stretch();
        email = ui::CreateInputField(*canvas, "Email", "E-mail");
        ui::RectOf(email->object()).Place({0, 0}, {20, 600}, {360, 44});
        password = ui::CreateInputField(*canvas, "Password", "Password", InputField::ContentType::Password);
        ui::RectOf(password->object()).Place({0, 0}, {20, 500}, {360, 44});
    }
};

TEST(InputField, ATapFocusesAndSelectsItAndATapElsewhereEndsTheEdit)
{
    UiFixture f({400, 800});
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    std::vector<std::string> changes, ends;
    s.email->onValueChanged.AddListener([&](const std::string& t) { changes.push_back(t); });
    s.email->onEndEdit.AddListener([&](const std::string& t) { ends.push_back(t); });

    f.Type("ignored"); // nothing is focused
    EXPECT_EQ(s.email->text(), "");

    f.Tap("Canvas/Email");
    EXPECT_TRUE(s.email->isFocused());
    EXPECT_EQ(f.ui->currentSelected(), &s.email->object());
    f.Type("a@b.c");
    EXPECT_EQ(s.email->text(), "a@b.c");
    EXPECT_EQ(s.email->textComponent->text(), "a@b.c");

    f.Tap("Canvas/Password"); // focus moves on
    EXPECT_FALSE(s.email->isFocused());
    EXPECT_TRUE(s.password->isFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"a@b.c"}));

    // Well below both fields, whose lower edges are at 500 and 600.
    f.Tap({200, 100}); // the page
    EXPECT_FALSE(s.password->isFocused());
    EXPECT_EQ(f.ui->currentSelected(), nullptr);
    // Five letters sent in one call raise one change, not five, and neither gaining nor losing the
    // focus raises another.
    EXPECT_EQ(changes, (std::vector<std::string>{"a@b.c"}));
}

TEST(InputField, EditingKeys)
{
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string typed;
        std::string expected;
        // Counted in characters: the start text has 6, though its UTF-8 form takes 7 bytes.
        int caret;
    };
    const Case cases[] = {
        {"backspace at the end", {Key::Backspace}, "", "Z\u00fcric", 5},
        {"left twice, then type", {Key::Left, Key::Left}, "X", "Z\u00fcriXch", 5},
        {"home, delete", {Key::Home, Key::Delete}, "", "\u00fcrich", 0},
        {"home, backspace does nothing", {Key::Home, Key::Backspace}, "", "Z\u00fcrich", 0},
        {"select all, type replaces", {Key::SelectAll}, "Genf", "Genf", 4},
        {"select all, backspace empties", {Key::SelectAll, Key::Backspace}, "", "", 0},
        {"home, end, right past the end", {Key::Home, Key::End, Key::Right}, "!", "Z\u00fcrich!", 7},
        {"control characters are dropped", {}, "a\tb\nc", "Z\u00fcrichabc", 9},
    };
    // A new fixture for each case, so no caret, selection or text is left over from the one
    // before.
    for (const Case& c : cases) {
        UiFixture f({400, 800});
        FormScene s;
        f.Load([&](Engine& e) { s.Build(e); });
        s.email->SetText("Z\u00fcrich");
        f.Tap("Canvas/Email");
        // The tap leaves the caret at the end, position 6, and the keys act before the text. In
        // the second case two Lefts move it to 4, and the X goes in there and leaves it at 5.
        f.Type(c.typed, c.keys);
        EXPECT_EQ(s.email->text(), c.expected) << c.what;
        EXPECT_EQ(s.email->caretPosition(), c.caret) << c.what;
    }
}

TEST(InputField, EnterFinishesAndPasteRespectsTheLimit)
{
    UiFixture f({400, 800});
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    s.email->characterLimit = 8;
    int ends = 0;
    s.email->onEndEdit.AddListener([&](const std::string&) { ++ends; });
    f.Tap("Canvas/Email");
    // The line break is dropped from the paste, leaving nine digits, of which the limit keeps
    // eight.
    f.Type("ab", {Key::Paste}, "123\n456789");
    // Keys first, then the typed text: the paste fills the field, the letters find no room.
    EXPECT_EQ(s.email->text(), "12345678");
    // Deleting the "1" makes room for one character, with the caret at the start, so only the "m"
    // of "more" gets in, and it goes in front.
    f.Type("", {Key::Home, Key::Delete});
    f.Type("more");
    EXPECT_EQ(s.email->text(), "m2345678") << "full again after one letter";
    f.Type("", {Key::Enter});
    EXPECT_FALSE(s.email->isFocused());
    EXPECT_EQ(ends, 1);
    s.email->SetText("far too long a text");
    // The limit holds for text set by code too: the first eight characters, the trailing space
    // included.
    EXPECT_EQ(s.email->text(), "far too ");
}

TEST(InputField, PasswordsShowBulletsAndNeverReachTheClipboard)
{
    UiFixture f({400, 800});
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    SceneObject* placeholder = s.password->placeholder.get();
    EXPECT_TRUE(placeholder->activeSelf()) << "empty: the placeholder shows";
    f.Tap("Canvas/Password");
    f.Type("s\u00e9cret");
    EXPECT_FALSE(placeholder->activeSelf());
    EXPECT_EQ(s.password->text(), "s\u00e9cret");
    // The list has to be built again with the typed text before it is searched.
    f.Step();
    bool bulletsDrawn = false;
    for (const DrawItem& item : f.ui->drawList().items) {
        if (item.kind != DrawItem::Kind::Text)
            continue;
        // Only the plain letters after the accented one are searched for, so a badly encoded
        // accent could not hide a leak. The placeholder "Password" does not contain them.
        EXPECT_EQ(item.text.text.find("cret"), std::string::npos) << "the password is never drawn";
        // One bullet for each of the six characters, not for the seven bytes. The result is
        // gathered over the loop because the e-mail field's text is in the list as well.
        bulletsDrawn |= item.text.text == "\u2022\u2022\u2022\u2022\u2022\u2022";
    }
    EXPECT_TRUE(bulletsDrawn);

    f.Type("", {Key::SelectAll, Key::Copy});
    EXPECT_TRUE(f.input.clipboardOut.empty());
    f.Type("", {Key::SelectAll, Key::Cut});
    EXPECT_EQ(s.password->text(), "s\u00e9cret") << "cut does nothing either";

    f.Tap("Canvas/Email");
    f.Type("me@x.org", {});
    f.Type("", {Key::SelectAll, Key::Copy});
    // The same keys do copy from an ordinary field, so the empty clipboard above comes from the
    // password type and not from keys that failed to arrive.
    EXPECT_EQ(f.input.clipboardOut, "me@x.org");
    f.Type("", {Key::SelectAll, Key::Backspace});
    EXPECT_TRUE(s.email->placeholder->activeSelf()) << "emptied again: the placeholder is back";
}

} // namespace
