/*
 * Edits one line of text and shows it through a label, with a caret or selection painted over it.
 * The text is stored as UTF-8, while caret_ and anchor_ count code points, so edits decode the
 * text, change it and encode it again. Activation selects the field and registers it with
 * UiSystem; ProcessKeyboard then applies input through Replace and reports the result once through
 * Changed. PrepareDisplay sets the label's scroll, which PaintCaret and click placement read.
 * Losing the selection, being disabled or Enter ends the editing through DeactivateInputField.
 */
#include "InputField.h"

#include "platform/Engine.h"
#include "platform/TextEngine.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"

#include <algorithm>
#include <cmath>

namespace velmoro {

InputField::InputField(const InputField& other)
    : Control(other),
      PointerClickReceiver(other),
      textComponent(other.textComponent),
      placeholder(other.placeholder),
      contentType(other.contentType),
      characterLimit(other.characterLimit),
      maskCharacter(other.maskCharacter),
      caretColor(other.caretColor),
      selectionColor(other.selectionColor),
      caretWidth(other.caretWidth),
      caretBlinkRate(other.caretBlinkRate),
      onValueChanged(other.onValueChanged),
      onEndEdit(other.onEndEdit),
      onSubmit(other.onSubmit),
      text_(other.text_),
      caret_(other.caret_),
      anchor_(other.anchor_)
{
    // A copy is not focused.
}

void InputField::Awake() { UpdateLabel(); }

void InputField::OnDisable()
{
    // Editing ends first, so when the base class then clears the selection, a resulting OnDeselect
    // finds nothing left to end.
    DeactivateInputField();
    Control::OnDisable();
}

// Returns at most `room` code points of the input. Dropped control characters don't use up room: a
// tab between two letters still lets both in when room is 2.
std::u32string InputField::Filter(std::string_view typed, std::size_t room) const
{
    std::u32string out;
    for (char32_t c : DecodeUtf8(typed)) {
        if (c < 0x20 || c == 0x7F)
            continue; // one line: no newlines, tabs or other control characters
        if (out.size() >= room)
            break;
        out.push_back(c);
    }
    return out;
}

void InputField::SetTextWithoutNotify(std::string text)
{
    // A limit of 0 or less means no limit. The cut is made on code points, so a multi-byte
    // character is never split.
    std::size_t room = characterLimit > 0 ? static_cast<std::size_t>(characterLimit) : std::u32string::npos;
    std::u32string all = DecodeUtf8(text);
    if (all.size() > room)
        all.resize(room);
    text_ = EncodeUtf8(all);
    // Both ends move to the end of the new text, because the old positions might lie beyond it.
    caret_ = anchor_ = static_cast<int>(all.size());
    UpdateLabel();
}

void InputField::SetText(std::string text)
{
    std::string before = text_;
    SetTextWithoutNotify(std::move(text));
    // Compared after the cut: with a limit of 3, setting "abcd" over "abc" changes nothing and
    // notifies nobody.
    if (text_ != before)
        onValueChanged.Invoke(text_);
}

void InputField::SetCaretPosition(int position)
{
    int length = static_cast<int>(DecodeUtf8(text_).size());
    caret_ = anchor_ = std::clamp(position, 0, length);
    // Restarts the blink, so the caret is visible right after it moves.
    blinkStart_ = engine().time();
}

void InputField::ActivateInputField()
{
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    // Selection comes before the focus check, so a field that is already focused can still take
    // the selection back.
    Select();
    if (focused_)
        return;
    focused_ = true;
    SetCaretPosition(static_cast<int>(DecodeUtf8(text_).size()));
    if (UiSystem* system = ui())
        system->SetFocusedField(this);
}

void InputField::DeactivateInputField()
{
    if (!focused_)
        return;
    // Cleared before anything is called, so a nested call returns at the top and onEndEdit fires
    // once for each editing session.
    focused_ = false;
    // Drops the selection but leaves the caret where it was.
    anchor_ = caret_;
    if (UiSystem* system = ui())
        if (system->focusedField() == this)
            system->SetFocusedField(nullptr);
    if (TextLabel* label = textComponent.get())
        label->scrollX = 0.0f;
    onEndEdit.Invoke(text_);
}

void InputField::OnDeselect()
{
    Control::OnDeselect();
    DeactivateInputField();
}

void InputField::OnPointerClick(const PointerEvent& event)
{
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    // The first click only gives focus, with the caret at the end of the text.
    if (!focused_) {
        ActivateInputField();
        return;
    }
    // A tap inside a focused field moves the caret to where it landed.
    UiSystem* system = ui();
    TextLabel* label = textComponent.get();
    UiRect* rect = label ? label->object().GetComponent<UiRect>() : nullptr;
    if (!system || !rect)
        return;
    // The lower bound avoids a division by zero for a rectangle with no scale.
    float scale = std::max(1e-6f, rect->pixelScale().x);
    // Converts screen pixels to layout units within the whole text. With the label at 100, a click
    // at 160, scale 2 and scrollX 20, x is 60 / 2 + 20 = 50.
    float x = (event.position.x - rect->screenRect().x) / scale + label->scrollX;
    SetCaretPosition(PositionAt(system->textEngine(), x));
}

// Replaces the code points in [from, to) and leaves the caret after the inserted text, with no
// selection. On "abcd", replacing 1 to 3 with "XY" gives "aXYd" and caret 3. The label and
// listeners are not updated here; the caller does that.
void InputField::Replace(int from, int to, std::u32string_view with)
{
    std::u32string all = DecodeUtf8(text_);
    auto length = static_cast<int>(all.size());
    from = std::clamp(from, 0, length);
    // The lower limit is the clamped `from`, so the range can't be negative.
    to = std::clamp(to, from, length);
    all.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), with);
    text_ = EncodeUtf8(all);
    caret_ = anchor_ = from + static_cast<int>(with.size());
}

void InputField::ProcessKeyboard(InputState& input)
{
    if (!focused_)
        return;
    // Kept to compare once at the end: several edits in one call notify once, and edits that
    // cancel out don't notify.
    std::string before = text_;
    auto length = [this] { return static_cast<int>(DecodeUtf8(text_).size()); };
    int lo = 0, hi = 0;
    bool finish = false;
    for (const KeyPress& press : input.keys) {
        // Worked out again for each key, since the previous one may have moved the caret or
        // changed the text.
        lo = std::min(anchor_, caret_);
        hi = std::max(anchor_, caret_);
        switch (press.key) {
        case Key::Backspace:
            if (lo != hi)
                Replace(lo, hi, U"");
            else if (caret_ > 0)
                Replace(caret_ - 1, caret_, U"");
            break;
        case Key::Delete:
            if (lo != hi)
                Replace(lo, hi, U"");
            else if (caret_ < length())
                Replace(caret_, caret_ + 1, U"");
            break;
        // With a selection, the arrow only collapses it to its near end; otherwise the caret moves
        // by one, stopping at the ends.
        case Key::Left: caret_ = anchor_ = lo != hi ? lo : std::max(0, caret_ - 1); break;
        case Key::Right: caret_ = anchor_ = lo != hi ? hi : std::min(length(), caret_ + 1); break;
        case Key::Home: caret_ = anchor_ = 0; break;
        case Key::End: caret_ = anchor_ = length(); break;
        case Key::SelectAll:
            anchor_ = 0;
            caret_ = length();
            break;
        case Key::Copy:
        case Key::Cut:
            // A password never leaves the field.
            if (lo != hi && contentType != ContentType::Password) {
                std::u32string all = DecodeUtf8(text_);
                input.clipboardOut =
                    EncodeUtf8(all.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
                if (press.key == Key::Cut)
                    Replace(lo, hi, U"");
            }
            break;
        case Key::Paste: {
            // The selected text is about to go, so its length counts as free. With limit 10, 8
            // characters and 3 selected, room is 10 - (8 - 3) = 5. The max with 0 covers text
            // already over the limit, which would wrap around as an unsigned size.
            std::size_t room = characterLimit > 0
                ? static_cast<std::size_t>(std::max(0, characterLimit - (length() - (hi - lo))))
                : std::u32string::npos;
            Replace(lo, hi, Filter(input.clipboardText, room));
            break;
        }
        // Only noted here: the remaining keys and the typed text are still applied before editing
        // ends.
        case Key::Enter: finish = true; break;
        default: break;
        }
    }
    // Typed text goes in after all the keys, at the caret position they left.
    if (!input.typedText.empty()) {
        lo = std::min(anchor_, caret_);
        hi = std::max(anchor_, caret_);
        std::size_t room = characterLimit > 0
            ? static_cast<std::size_t>(std::max(0, characterLimit - (length() - (hi - lo))))
            : std::u32string::npos;
        std::u32string typed = Filter(input.typedText, room);
        // Input that filters down to nothing leaves the selection untouched.
        if (!typed.empty())
            Replace(lo, hi, typed);
    }
    if (!input.keys.empty() || !input.typedText.empty())
        blinkStart_ = engine().time();
    if (text_ != before)
        Changed();
    // Comes after Changed, so listeners get the final value first, then onEndEdit, then onSubmit.
    if (finish) {
        DeactivateInputField();
        onSubmit.Invoke(text_);
    }
}

void InputField::Changed()
{
    // The label is updated first, so a listener already finds the new text on display.
    UpdateLabel();
    onValueChanged.Invoke(text_);
}

std::string InputField::DisplayText() const
{
    if (contentType != ContentType::Password)
        return text_;
    std::string masked;
    // Counts code points, not bytes, so a two-byte letter adds the mask once.
    std::size_t count = DecodeUtf8(text_).size();
    for (std::size_t i = 0; i < count; ++i)
        masked += maskCharacter;
    return masked;
}

void InputField::UpdateLabel()
{
    if (TextLabel* label = textComponent.get())
        label->SetText(DisplayText());
    // The hint depends on the stored text, and shows only while that is empty.
    if (SceneObject* hint = placeholder.get())
        hint->SetActive(text_.empty());
}

float InputField::CaretX(TextEngine& metrics, int position) const
{
    TextLabel* label = textComponent.get();
    if (!label || position <= 0)
        return 0.0f;
    // Measures what is displayed, so in a password field the caret follows the mask characters.
    std::u32string shown = DecodeUtf8(DisplayText());
    std::string prefix = EncodeUtf8(std::u32string_view(shown).substr(0, static_cast<std::size_t>(position)));
    return metrics.Layout(prefix, label->fontSize, label->bold, 0.0f, 0).width;
}

// Finds the caret position nearest to x by measuring each prefix. With positions at 0, 10 and 20,
// x = 14 gives distances 14, 4 and 6, so the result is 1. A tie keeps the earlier position.
int InputField::PositionAt(TextEngine& metrics, float x) const
{
    int length = static_cast<int>(DecodeUtf8(text_).size());
    int best = 0;
    float bestDistance = std::abs(x);
    for (int i = 1; i <= length; ++i) {
        float distance = std::abs(CaretX(metrics, i) - x);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void InputField::PrepareDisplay(TextEngine& metrics)
{
    TextLabel* label = textComponent.get();
    UiRect* rect = label ? label->object().GetComponent<UiRect>() : nullptr;
    if (!label || !rect)
        return;
    if (!focused_) {
        label->scrollX = 0.0f;
        return;
    }
    float width = rect->size().x;
    float caretX = CaretX(metrics, caret_);
    // Scrolls just far enough to fit the whole caret at the right edge. With width 200, caret
    // width 2 and caretX 250, scrollX becomes 52.
    if (caretX - label->scrollX > width - caretWidth)
        label->scrollX = caretX - width + caretWidth;
    // A caret left of the visible part pulls the scroll back to itself.
    if (caretX - label->scrollX < 0.0f)
        label->scrollX = caretX;
    label->scrollX = std::max(0.0f, label->scrollX);
}

void InputField::PaintCaret(TextEngine& metrics, DrawList& out, const Rect* clip) const
{
    TextLabel* label = textComponent.get();
    UiRect* rect = label ? label->object().GetComponent<UiRect>() : nullptr;
    if (!focused_ || !label || !rect || !rect->drawn())
        return;
    const Rect& box = rect->screenRect();
    float scale = rect->pixelScale().x;
    // The line height is scaled to pixels and capped at the box, so the caret is never taller than
    // the label.
    float lineHeight =
        std::min(box.height, metrics.Layout(" ", label->fontSize, label->bold, 0.0f, 0).lineHeight * scale);
    int row = static_cast<int>(label->alignment) / 3; // 0 upper, 1 middle, 2 lower
    // Screen y grows upwards here, so the upper row hangs from yMax and the lower row sits on
    // box.y.
    float y = row == 0 ? box.yMax() - lineHeight : row == 1 ? box.y + (box.height - lineHeight) * 0.5f : box.y;
    auto xAt = [&](int position) { return box.x + (CaretX(metrics, position) - label->scrollX) * scale; };
    // Clipping to the label's own box hides the parts of a selection that are scrolled out of
    // view.
    Rect clipRect = clip ? clip->Intersect(box) : box;
    if (hasSelection()) {
        float a = xAt(std::min(anchor_, caret_)), b = xAt(std::max(anchor_, caret_));
        DrawQuad selection;
        selection.rect = {a, y, b - a, lineHeight};
        selection.color = selectionColor;
        out.AddQuad(selection, &clipRect);
        // A selection is painted instead of the caret, and doesn't blink.
        return;
    }
    if (caretBlinkRate > 0.0f) {
        double phase = std::fmod(engine().time() - blinkStart_, static_cast<double>(caretBlinkRate));
        // Visible for the first half of each period, hidden for the second: at a rate of 0.8, the
        // caret goes after 0.4 s. A rate of 0 or less keeps it on.
        if (phase > static_cast<double>(caretBlinkRate) * 0.5)
            return;
    }
    DrawQuad caret;
    caret.rect = {xAt(caret_), y, caretWidth * scale, lineHeight};
    caret.color = caretColor;
    out.AddQuad(caret, &clipRect);
}

} // namespace velmoro
