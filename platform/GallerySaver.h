#pragma once

// The phone's photo gallery: pictures are kept as PNG files in named albums. Saving never
// blocks the frame: the picture is encoded and written elsewhere, and the completion runs later
// on the main thread, in the services phase of a frame, with where the picture went or why it
// could not be stored. The saver keeps the texture alive until it is written; nobody may write
// to its pixels meanwhile (a captured photo is never written again).
// Installed as engine.services().Get<GallerySaver>().

#include "Result.h"
#include "Texture.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace velmoro {

class GallerySaver {
public:
    using Completion = std::function<void(const Result<std::filesystem::path>& saved)>;

    virtual ~GallerySaver() = default;
    // Stores `image` in `album` as "<fileName>.png"; a picture of that name already there is
    // kept, and the new one gets a free name beside it. `done` may be empty.
    virtual void SaveImageToGallery(TexturePtr image, std::string_view album, std::string_view fileName,
                                    Completion done) = 0;
};

} // namespace velmoro
