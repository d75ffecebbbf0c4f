#include "Screenshot.h"

#include "platform/DeviceOrientation.h"
#include "platform/Engine.h"
#include "platform/GallerySaver.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/ScreenCapture.h"
#include "platform/ShareSheet.h"
#include "platform/Toast.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmoro {

namespace {

struct Rgb8 {
    std::uint8_t r, g, b;
};
// rotateTexture casts raw pixel bytes to these types, so padding in either would misplace the
// pixels after the first.
static_assert(sizeof(Rgb8) == 3 && sizeof(Color32) == 4);

// Tiles of kTile x kTile pixels, turned a strip of columns at a time: the kTile source lines a
// strip reads (16 KB) stay in the first-level cache for the strips beside it that read them
// again, while each destination row is written front to back.
constexpr std::size_t kTile = 256;

// Source pixel (row i, column j) of a wid-wide picture goes to destination index
// j * hi + (hi - 1 - i) clockwise, (wid - 1 - j) * hi + i otherwise.
template <class Pixel>
void TurnTileScalar(const Pixel* src, Pixel* dst, std::size_t wid, std::size_t hi, bool clockwise, std::size_t i0,
                    std::size_t i1, std::size_t j0, std::size_t j1)
{
    for (std::size_t j = j0; j < j1; ++j) {
        const Pixel* column = src + j;
        if (clockwise) {
            // Source column j becomes destination row j, read from the top down.
            Pixel* row = dst + j * hi + (hi - 1);
            for (std::size_t i = i0; i < i1; ++i)
                *(row - i) = column[i * wid];
        } else {
            Pixel* row = dst + (wid - 1 - j) * hi;
            for (std::size_t i = i0; i < i1; ++i)
                row[i] = column[i * wid];
        }
    }
}

template <class Pixel>
void TurnGrid(const Pixel* src, Pixel* dst, std::size_t wid, std::size_t hi, bool clockwise)
{
    for (std::size_t i0 = 0; i0 < hi; i0 += kTile) {
        const std::size_t i1 = std::min(hi, i0 + kTile);
        for (std::size_t j0 = 0; j0 < wid; j0 += kTile)
            TurnTileScalar(src, dst, wid, hi, clockwise, i0, i1, j0, std::min(wid, j0 + kTile));
    }
}

#if defined(__SSE2__)
// RGBA pixels are 32 bits: a tile is turned in blocks of 4 x 4, each four rows loaded, transposed
// in registers and stored as four rows (reversed for a clockwise turn); what is left at the right
// and top edges goes pixel by pixel.
template <>
void TurnGrid<Color32>(const Color32* src, Color32* dst, std::size_t wid, std::size_t hi, bool clockwise)
{
    const std::size_t wid4 = wid & ~std::size_t{3};
    const std::size_t hi4 = hi & ~std::size_t{3};
    // Each destination row is written in whole 16-byte pieces, one after the other: straight to
    // memory (non-temporal) where they are aligned, as a large memcpy writes, so the turn does
    // not first read the destination into the cache.
    for (std::size_t i0 = 0; i0 < hi4; i0 += kTile) {
        const std::size_t i1 = std::min(hi4, i0 + kTile);
        for (std::size_t j0 = 0; j0 < wid4; j0 += kTile) {
            const std::size_t j1 = std::min(wid4, j0 + kTile);
            for (std::size_t j = j0; j < j1; j += 4)
                for (std::size_t i = i0; i < i1; i += 4) {
                    auto load = [&](std::size_t row) {
                        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + row * wid + j));
                    };
                    const __m128i r0 = load(i), r1 = load(i + 1), r2 = load(i + 2), r3 = load(i + 3);
                    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
                    const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
                    // Column c of the block: the pixels of rows i to i + 3.
                    __m128i columns[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2),
                                          _mm_unpacklo_epi64(t1, t3), _mm_unpackhi_epi64(t1, t3)};
                    for (std::size_t c = 0; c < 4; ++c) {
                        Color32* out;
                        __m128i pixels = columns[c];
                        if (clockwise) {
                            out = dst + (j + c) * hi + (hi - 4 - i);
                            pixels = _mm_shuffle_epi32(pixels, _MM_SHUFFLE(0, 1, 2, 3));
                        } else {
                            out = dst + (wid - 1 - j - c) * hi + i;
                        }
                        if ((reinterpret_cast<std::uintptr_t>(out) & 15u) == 0)
                            _mm_stream_si128(reinterpret_cast<__m128i*>(out), pixels);
                        else
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
                    }
                }
        }
    }
    _mm_sfence();
    // The edges the blocks leave: the columns right of wid4, then the rows above hi4.
    if (wid4 < wid)
        TurnTileScalar(src, dst, wid, hi, clockwise, 0, hi4, wid4, wid);
    if (hi4 < hi)
        TurnTileScalar(src, dst, wid, hi, clockwise, hi4, hi, 0, wid);
}
#endif

} // namespace

void Screenshot::TakeAShot()
{
    for (const Ref<SceneObject>& control : UI)
        if (SceneObject* shown = control.get())
            shown->SetActive(false);
    in_sharing_process = false;
    ++capture_;
    SetSaveState(SaveState::Unsaved);
    const OrientationService* orientation = engine().services().TryGet<OrientationService>();
    const DeviceOrientation device = orientation ? orientation->deviceOrientation() : DeviceOrientation::Unknown;
    imageOrient = device == DeviceOrientation::LandscapeLeft ? 3 : device == DeviceOrientation::LandscapeRight ? 4 : 1;
    StartCoroutine(TakeScreenshot());
}

Task<> Screenshot::TakeScreenshot()
{
    co_await EndOfFrame();
    ScreenCapture* capture = engine().services().TryGet<ScreenCapture>();
    TexturePtr photo = capture ? capture->CapturePhoto(kPhotoPixelsPerPoint) : nullptr;
    for (const Ref<SceneObject>& control : UI)
        if (SceneObject* hidden = control.get()) {
            hidden->SetActive(true);
            Log::Info(hidden->name());
        }
    if (!photo) {
        // Nothing was drawn (no window and no offscreen drawing): the controls are back, and
        // there is no photo to show.
        Log::Error("photo: the screen could not be read");
        Notify("The photo could not be taken.");
        co_return;
    }
    tmpImage = photo;
    if (RawImage* image = preview.get()) {
        image->texture = photo;
        image->object().SetActive(true);
    }
    if (SceneObject* panel = UI_AfterScreenShot.get())
        panel->SetActive(true);
    if (Screenshot* self = instance.get())
        if (SceneObject* canvas = self->recordingCanvas.get())
            canvas->SetActive(false);
}

TexturePtr Screenshot::Upright(const TexturePtr& image)
{
    // rotateDirection has to be set before rotateTexture, which reads it. With imageOrient 1 the
    // same texture comes back, not a copy.
    if (imageOrient == 4) {
        rotateDirection = "CCW";
        return rotateTexture(image);
    }
    if (imageOrient == 3) {
        rotateDirection = "CW";
        return rotateTexture(image);
    }
    return image;
}

void Screenshot::Share()
{
    if (in_sharing_process)
        return;
    // Set before Save, so a second press for the same capture ends at the check above.
    in_sharing_process = true;
    Save(true);
    SetPortrait();
}

void Screenshot::Save(bool share)
{
    RawImage* image = preview.get();
    TexturePtr photo = image ? image->texture : nullptr;
    if (!photo) {
        Log::Error("photo: there is no photo to ", share ? "share" : "save");
    } else {
        photo = Upright(photo);
        if (!share) {
            if (saving_ != SaveState::Unsaved) {
                SetPortrait();
                return; // this photo is in the gallery already, or on its way there
            }
            SetSaveState(SaveState::Saving);
            SaveAssetImage(photo,
                           WeakAction(
                               this,
                               [](Screenshot& shot, unsigned capture, bool saved) {
                                   if (shot.capture_ == capture)
                                       shot.SetSaveState(saved ? SaveState::Saved : SaveState::Unsaved);
                               },
                               capture_));
        } else if (ShareSheet* sheet = engine().services().TryGet<ShareSheet>()) {
            // A share that did not go out leaves the photo to be shared again.
            sheet->ShareImage(photo,
                              WeakAction(
                                  this,
                                  [](Screenshot& shot, unsigned capture, ShareOutcome outcome) {
                                      if (shot.capture_ == capture && outcome != ShareOutcome::Sent)
                                          shot.in_sharing_process = false;
                                  },
                                  capture_));
        } else {
            Log::Error("photo: this system has no share sheet");
            in_sharing_process = false;
        }
    }
    SetPortrait();
}

void Screenshot::SaveMarker()
{
    Notify(kWaitToast);
    // Works without a preview and, unlike Save, leaves the screen orientation alone.
    if (!tmpImage) {
        Log::Error("photo: there is no photo to save");
        return;
    }
    SaveAssetImage(Upright(tmpImage));
}

void Screenshot::Discard() { SetPortrait(); }

void Screenshot::SaveAssetImage(const TexturePtr& texture) { SaveAssetImage(texture, nullptr); }

void Screenshot::SaveAssetImage(const TexturePtr& texture, std::function<void(bool saved)> then)
{
    GallerySaver* gallery = engine().services().TryGet<GallerySaver>();
    if (!gallery || !texture) {
        Log::Error(gallery ? "photo: there is no photo to save" : "photo: this system has no gallery");
        Notify("Your photo could not be saved.");
        if (then)
            then(false);
        return;
    }
    Engine& engine = this->engine();
    gallery->SaveImageToGallery(texture, kAlbum, PhotoName(localTime()),
                                [&engine, then = std::move(then)](const Result<std::filesystem::path>& saved) {
                                    Log::Info("mtav error ");
                                    // The saving toast has promised the photo: say so when it
                                    // did not arrive.
                                    if (!saved)
                                        if (Toast* toast = engine.services().TryGet<Toast>())
                                            toast->ShowToast("Your photo could not be saved: " + saved.error());
                                    if (then)
                                        then(saved.ok());
                                });
    Notify(kSavingToast);
}

void Screenshot::SetSaveState(SaveState state)
{
    saving_ = state;
    Button* button = saveButton.get();
    if (!button)
        return;
    button->SetInteractable(state == SaveState::Unsaved);
    if (auto* label = button->object().GetComponentInChildren<TextLabel>(IncludeInactive::Yes))
        label->SetText(state == SaveState::Unsaved      ? kSaveCaption
                           : state == SaveState::Saving ? kSavingCaption
                                                        : kSavedCaption);
}

TexturePtr Screenshot::rotateTexture(const TexturePtr& image) const
{
    if (!image)
        return nullptr;
    // Every byte is written by the turn: the new texture is not cleared first.
    auto turned = std::make_shared<Texture>(image->height(), image->width(), image->format(), TexturePixels::Unset);
    const auto wid = static_cast<std::size_t>(image->width());
    const auto hi = static_cast<std::size_t>(image->height());
    const bool clockwise = rotateDirection == "CW";
    if (image->format() == TextureFormat::RGBA8)
        TurnGrid(reinterpret_cast<const Color32*>(image->pixels().data()),
                 reinterpret_cast<Color32*>(turned->pixels().data()), wid, hi, clockwise);
    else
        TurnGrid(reinterpret_cast<const Rgb8*>(image->pixels().data()),
                 reinterpret_cast<Rgb8*>(turned->pixels().data()), wid, hi, clockwise);
    turned->MarkChanged();
    return turned;
}

std::vector<Color32> Screenshot::rotateTextureGrid(std::span<const Color32> tex, int wid, int hi) const
{
    if (wid < 0 || hi < 0 || tex.size() != static_cast<std::size_t>(wid) * static_cast<std::size_t>(hi)) {
        Log::Error("photo: a picture of ", wid, " x ", hi, " cannot hold ", tex.size(), " pixels");
        return {};
    }
    std::vector<Color32> turned(tex.size());
    rotateTextureGridInto(tex, wid, hi, turned);
    return turned;
}

bool Screenshot::rotateTextureGridInto(std::span<const Color32> tex, int wid, int hi, std::span<Color32> turned) const
{
    const std::size_t count = static_cast<std::size_t>(std::max(wid, 0)) * static_cast<std::size_t>(std::max(hi, 0));
    if (wid < 0 || hi < 0 || tex.size() != count || turned.size() != count)
        return false;
    TurnGrid(tex.data(), turned.data(), static_cast<std::size_t>(wid), static_cast<std::size_t>(hi),
             rotateDirection == "CW");
    return true;
}

std::string Screenshot::PhotoName(const std::tm& time)
{
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as 2000 and 01. Four-digit
    // years give 26 characters, well within the buffer.
    std::snprintf(text, sizeof text, "AR_Photo%04d%02d%02dT%02d_%02d_%02dZ", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

std::tm Screenshot::CurrentLocalTime()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

void Screenshot::SetPortrait()
{
    if (OrientationService* orientation = engine().services().TryGet<OrientationService>())
        orientation->SetScreenOrientation(ScreenOrientation::Portrait);
}

void Screenshot::Notify(const std::string& text)
{
    if (Toast* toast = engine().services().TryGet<Toast>())
        toast->ShowToast(text);
}

} // namespace velmoro
