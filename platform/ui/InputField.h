#pragma once

// A one-line text entry. A tap focuses it (and makes it the current selection); from then on
// the frame's typed text and editing keys go to it: insert at the caret, backspace, delete,
// left, right, home, end, select all, copy, cut, paste, and enter to finish. A tap elsewhere
// unfocuses it. While empty it shows its placeholder. A password field shows a bullet for every
// character and never hands its text to the clipboard.
//
// The field shows its text through textComponent, a label among its children; a clip on the
// field's own object keeps long text inside, the label scrolling so the caret stays in view.
// onValueChanged is called on every change, also when code sets the text; onEndEdit when the
// field loses focus (enter, a tap elsewhere, deactivation); onSubmit only when enter ends the
// edit, after onEndEdit: the user asked for the field's text to be used (a search to run).

#include "platform/Input.h"
#include "platform/ui/Control.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiEvent.h"

#include <string>

namespace velmoro {

class SceneObject;
class TextEngine;
class TextLabel;
class DrawList;
struct Rect;

class InputField final : public Control, public PointerClickReceiver {
public:
    enum class ContentType { Standard, Password };

    Ref<TextLabel> textComponent; // weak; the label that shows the text
    Ref<SceneObject> placeholder; // weak; shown while the text is empty
    ContentType contentType = ContentType::Standard;
    int characterLimit = 0; // in characters (code points); 0: no limit
    std::string maskCharacter = "\u2022";
    Color caretColor = theme::kAccent;
    Color selectionColor = {0.18f, 0.2f, 0.35f, 0.25f};
    float caretWidth = 2.0f; // layout units
    float caretBlinkRate = 0.85f; // seconds a blink cycle; 0: no blinking

    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;
    UiEvent<const std::string&> onSubmit;

    InputField() = default;
    InputField(const InputField& other);

    const std::string& text() const { return text_; }
    // Sets the text (cut to the character limit), moving the caret to its end.
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);

    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();

    // Caret and selection, in characters from the start.
    int caretPosition() const { return caret_; }
    void SetCaretPosition(int position);
    int selectionAnchor() const { return anchor_; }
    bool hasSelection() const { return anchor_ != caret_; }

    // The frame's keyboard input, handed over by the toolkit while the field has focus.
    void ProcessKeyboard(InputState& input);

    void OnPointerClick(const PointerEvent& event) override;
    void OnDeselect() override;

    // What the label shows: the text, or bullets for a password.
    std::string DisplayText() const;

    // Layout pass: keeps the caret in view before the label draws; after it, draws caret and
    // selection on top.
    void PrepareDisplay(TextEngine& metrics);
    void PaintCaret(TextEngine& metrics, DrawList& out, const Rect* clip) const;

protected:
    void Awake() override;
    void OnDisable() override;

private:
    void Replace(int from, int to, std::u32string_view with);
    void Changed();
    void UpdateLabel();
    float CaretX(TextEngine& metrics, int position) const;
    int PositionAt(TextEngine& metrics, float x) const;
    std::u32string Filter(std::string_view typed, std::size_t room) const;

    std::string text_;
    int caret_ = 0;
    int anchor_ = 0;
    bool focused_ = false;
    double blinkStart_ = 0.0;
};

} // namespace velmoro
