#pragma once

// A dialog for picking a file or a folder: the desktop's own, or the app's where the desktop has
// none. Asking returns at once; the answer comes later on the main thread (the desktop's in the
// services phase of a frame, the app's at the tap that ends it): the path picked, none when the
// person cancelled, or why no dialog could be shown (then the app offers its own way in).
// Installed as engine.services().TryGet<FileChooser>(); it may be missing.

#include "platform/Result.h"

#include <functional>
#include <optional>
#include <string>

namespace velmoro {

class FileChooser {
public:
    enum class Pick { File, Folder };
    using Chosen = std::function<void(const Result<std::optional<std::string>>& chosen)>;

    virtual ~FileChooser() = default;
    virtual void Choose(Pick pick, std::string title, Chosen done) = 0;
};

} // namespace velmoro
