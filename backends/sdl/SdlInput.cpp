/*
 * Turns SDL events into the phone's input for a frame. SetGeometry fixes the mapping from window
 * to phone screen, and the events that follow are converted with it, then either passed to the
 * pointer tracker or gathered here as wheel movement, text and keys. EmitFrame hands the gathered
 * input to the app's InputState and empties it, so an event counts in one frame only. AfterFrame
 * runs once the app has handled that state and carries copied text back to the system clipboard.
 */
#include "SdlInput.h"

#include <SDL.h>

#include <utility>

namespace velmoro {

namespace {

bool MirrorModifier(Uint16 mod) { return (mod & (KMOD_CTRL | KMOD_ALT)) != 0; }

} // namespace

void SdlInput::SetGeometry(Vector2 windowPoints, Vector2 drawablePixels)
{
    // At least 1 × 1, so that a window of no size cannot make ToPixels divide by zero.
    window_ = glm::max(windowPoints, Vector2(1.0f));
    drawable_ = glm::max(drawablePixels, Vector2(1.0f));
    letterbox_ = Letterbox::Fit(drawable_, logical_);
    pointers_.SetScreenSize(letterbox_.size);
}

// Window points have their origin at the top left, so y is flipped in the drawable before the bars
// are taken off. With a 500 × 466 window, a 1000 × 932 drawable and a 430 × 932 layout, the scale
// is 2 and the left bar 285 pixels: (150, 50) becomes (300, 832), then (15, 832).
Vector2 SdlInput::ToPixels(float x, float y) const
{
    Vector2 scale = drawable_ / window_;
    return letterbox_.ToScreen({x * scale.x, drawable_.y - y * scale.y});
}

Vector2 SdlInput::NormalizedToPixels(float x, float y) const
{
    return letterbox_.ToScreen({x * drawable_.x, (1.0f - y) * drawable_.y});
}

void SdlInput::Wheel(float x, float y, bool shift)
{
    // Shift turns an upright wheel sideways, (0, 1) into (1, 0); a device that already scrolls
    // sideways is left as it is.
    if (shift && x == 0.0f)
        std::swap(x, y);
    // SDL's y is positive away from the user: toward the top of the content, as ours is.
    wheel_ += Vector2(x, y) * kWheelStep;
}

bool SdlInput::HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN: {
        // SDL also reports a touch as a mouse event under this id. The finger events below handle
        // it, and taking both would make one touch two fingers.
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            return true;
        Vector2 at = ToPixels(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        mouse_ = at;
        mouseInside_ = true;
        if (!letterbox_.Contains(at))
            return true; // on the bars: nothing there to touch
        buttonDown_ = true;
        pointers_.MouseDown(at, MirrorModifier(static_cast<Uint16>(SDL_GetModState())));
        return true;
    }
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID) {
            mouse_ = ToPixels(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            mouseInside_ = true;
            pointers_.MouseMove(mouse_);
        }
        return true;
    case SDL_MOUSEBUTTONUP:
        if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT) {
            mouse_ = ToPixels(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            buttonDown_ = false;
            pointers_.MouseUp(mouse_);
        }
        return true;
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID)
            return true;
        // A flipped direction means SDL's values have the opposite sign, so a reported -1 counts
        // as 1.
        float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        mouse_ = ToPixels(static_cast<float>(event.wheel.mouseX), static_cast<float>(event.wheel.mouseY));
        mouseInside_ = true;
        Wheel(event.wheel.preciseX * flip, event.wheel.preciseY * flip, (SDL_GetModState() & KMOD_SHIFT) != 0);
        return true;
    }
    case SDL_FINGERDOWN:
        pointers_.TouchDown(event.tfinger.fingerId, NormalizedToPixels(event.tfinger.x, event.tfinger.y));
        return true;
    case SDL_FINGERMOTION:
        pointers_.TouchMove(event.tfinger.fingerId, NormalizedToPixels(event.tfinger.x, event.tfinger.y));
        return true;
    case SDL_FINGERUP:
        pointers_.TouchUp(event.tfinger.fingerId, NormalizedToPixels(event.tfinger.x, event.tfinger.y));
        return true;
    case SDL_TEXTINPUT: typed_ += event.text.text; return true;
    case SDL_KEYUP: pointers_.SetMirror(MirrorModifier(event.key.keysym.mod)); return true;
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        pointers_.SetMirror(MirrorModifier(key.mod));
        bool ctrl = (key.mod & KMOD_CTRL) != 0;
        bool shift = (key.mod & KMOD_SHIFT) != 0;
        // A turn of the phone is not also a key for the app. With Ctrl held, or with no handler
        // set, the arrow goes on as an ordinary key with its shift flag.
        if (shift && !ctrl && onOrientationKey) {
            int dx = key.sym == SDLK_LEFT ? -1 : key.sym == SDLK_RIGHT ? 1 : 0;
            int dy = key.sym == SDLK_DOWN ? -1 : key.sym == SDLK_UP ? 1 : 0;
            if (dx != 0 || dy != 0) {
                onOrientationKey(dx, dy);
                return true;
            }
        }
        Key mapped = Key::None;
        switch (key.sym) {
        case SDLK_BACKSPACE: mapped = Key::Backspace; break;
        case SDLK_DELETE: mapped = Key::Delete; break;
        case SDLK_LEFT: mapped = Key::Left; break;
        case SDLK_RIGHT: mapped = Key::Right; break;
        case SDLK_UP: mapped = Key::Up; break;
        case SDLK_DOWN: mapped = Key::Down; break;
        case SDLK_SPACE: mapped = Key::Space; break; // its text comes as typed text too
        case SDLK_HOME: mapped = Key::Home; break;
        case SDLK_END: mapped = Key::End; break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: mapped = Key::Enter; break;
        case SDLK_TAB: mapped = Key::Tab; break;
        case SDLK_ESCAPE: mapped = Key::Escape; break;
        // Without Ctrl these letters give no key; they arrive as typed text.
        case SDLK_a: mapped = ctrl ? Key::SelectAll : Key::None; break;
        case SDLK_c: mapped = ctrl ? Key::Copy : Key::None; break;
        case SDLK_x: mapped = ctrl ? Key::Cut : Key::None; break;
        case SDLK_v: mapped = ctrl ? Key::Paste : Key::None; break;
        case SDLK_w: mapped = ctrl ? Key::Close : Key::None; break;
        case SDLK_q: mapped = ctrl ? Key::Quit : Key::None; break;
        default: break;
        }
        if (mapped == Key::Paste)
            wantsPaste_ = true;
        // Key repeats are not filtered out, so a held Backspace keeps deleting.
        if (mapped != Key::None)
            keys_.push_back({mapped, shift});
        return true;
    }
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // The button's release may go to another window, so the press ends here.
            pointers_.CancelAll();
            buttonDown_ = false;
        } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            // Back in with the next motion, which says where.
            mouseInside_ = false;
        }
        return false;
    default: return false;
    }
}

void SdlInput::EmitFrame(InputState& state)
{
    state.screenSize = letterbox_.size;
    state.pixelsPerPoint = letterbox_.scale;
    pointers_.EmitFrame(state);
    if (mouseInside_ && !buttonDown_ && letterbox_.Contains(mouse_))
        state.hoverPosition = mouse_;
    state.wheel += wheel_;
    state.wheelPosition = mouse_;
    wheel_ = Vector2(0.0f);
    state.typedText += typed_;
    state.keys.insert(state.keys.end(), keys_.begin(), keys_.end());
    // The clipboard is read once a frame, however many pastes were asked for. SDL's copy of the
    // text is ours to free.
    if (wantsPaste_ && SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        if (text) {
            state.clipboardText = text;
            SDL_free(text);
        }
    }
    typed_.clear();
    keys_.clear();
    wantsPaste_ = false;
}

void SdlInput::AfterFrame(InputState& state)
{
    if (!state.clipboardOut.empty()) {
        SDL_SetClipboardText(state.clipboardOut.c_str());
        // Emptied so that a later frame does not overwrite what another program has copied since.
        state.clipboardOut.clear();
    }
}

} // namespace velmoro
