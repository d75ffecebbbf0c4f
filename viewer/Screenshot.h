#pragma once

// Photos of the try-on. The photo control calls TakeAShot: the controls listed in UI are hidden
// for exactly one frame, that frame is read back at its end (the frame's contract: the end of
// the frame sees what its render phase drew), and the controls come back the frame after, when
// the preview panel shows the photo. The phone's orientation at that moment is kept with the
// photo: a photo taken sideways (landscape left or right) is turned upright when it is saved
// or shared, each time from the captured pixels, which are never changed.
//
// Saving goes to the gallery's album "Velmoro" as "AR_Photo" + the local time
// (yyyyMMddTHH_mm_ssZ); the gallery encodes and writes off the frame, and reports back later.
// Sharing hands the photo to the share sheet once per capture; a share that did not go out (the
// sheet closed without sending, or sending failed) lets the same photo be shared again. A photo
// is saved once: from the press, the save button says the photo is being saved and then that it
// is saved, and takes no more presses for that photo; a save that failed makes it live again.
//
// rotateTextureGrid turns a pixel array a quarter turn: with source row i (from the bottom)
// and column j of a wid x hi picture, "CW" puts it at j * hi + (hi - 1 - i) (the right edge
// becomes the top) and anything else ("CCW") at (wid - 1 - j) * hi + i (the left edge becomes
// the top). It walks the picture in square tiles, so both the rows it reads and the rows it
// writes stay in the cache.

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Task.h"
#include "platform/Texture.h"

#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmoro {

class Button;
class RawImage;
class SceneObject;

class Screenshot final : public Component {
public:
    static inline Ref<Screenshot> instance;

    static constexpr const char* kAlbum = "Velmoro";
    static constexpr const char* kSavingToast = "Your photo will be saved in galery";
    static constexpr const char* kWaitToast = "Wait till the photo will be saved";
    static constexpr const char* kSaveCaption = "Save to Pictures";
    static constexpr const char* kSavingCaption = "Saving…";
    static constexpr const char* kSavedCaption = "Saved to Pictures";
    // A photo is drawn at the phone's density: 3 pixels a point (1290 x 2796 for a screen of
    // 430 x 932 points).
    static constexpr float kPhotoPixelsPerPoint = 3.0f;

    // Scene references, all weak.
    std::vector<Ref<SceneObject>> UI; // hidden while the photo is taken
    Ref<SceneObject> UI_AfterScreenShot; // the panel shown after a capture
    Ref<SceneObject> recordingCanvas; // hidden after a capture
    Ref<RawImage> preview; // shows the photo
    Ref<Button> saveButton; // the preview's save button, or none; its label says how the save goes

    // The device orientation class at the capture: 1 portrait, 3 landscape left, 4 right.
    int imageOrient = 1;
    TexturePtr tmpImage; // the captured photo, RGB8, rows from the bottom
    bool in_sharing_process = false;
    std::string rotateDirection; // "CW" or "CCW": the turn rotateTexture makes

    // The photo in the preview is saved, or on its way to the gallery.
    bool savedThisPhoto() const { return saving_ != SaveState::Unsaved; }

    // The local time a photo is named after; replaced by tests.
    std::function<std::tm()> localTime = CurrentLocalTime;

    void TakeAShot();
    void Share();
    void Save(bool share);
    void SaveMarker();
    void Discard();
    void SaveAssetImage(const TexturePtr& texture);
    // The same; `then` learns whether the gallery stored it.
    void SaveAssetImage(const TexturePtr& texture, std::function<void(bool saved)> then);

    // A new texture of the image turned by rotateDirection: width and height swapped, same
    // pixel format.
    TexturePtr rotateTexture(const TexturePtr& image) const;
    // The pixels of a wid x hi picture turned by rotateDirection (see the top of this file).
    // Empty when the array does not hold wid x hi pixels.
    std::vector<Color32> rotateTextureGrid(std::span<const Color32> tex, int wid, int hi) const;
    // The same turn into an array the caller holds, of wid x hi pixels; false (nothing written)
    // when either array does not hold wid x hi pixels.
    bool rotateTextureGridInto(std::span<const Color32> tex, int wid, int hi, std::span<Color32> turned) const;

    // "AR_Photo" + yyyyMMddTHH_mm_ssZ of `time`.
    static std::string PhotoName(const std::tm& time);
    static std::tm CurrentLocalTime();

protected:
    void Awake() override { instance = this; }

private:
    Task<> TakeScreenshot();
    // The photo as it goes out: turned upright when it was taken sideways.
    TexturePtr Upright(const TexturePtr& image);
    void SetPortrait();
    void Notify(const std::string& text);
    enum class SaveState { Unsaved, Saving, Saved };
    void SetSaveState(SaveState state);

    unsigned capture_ = 0; // counts the captures, so a late answer knows its photo
    SaveState saving_ = SaveState::Unsaved; // of the photo in the preview
};

} // namespace velmoro
