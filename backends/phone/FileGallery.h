#pragma once

// The desktop's photo gallery: PNG files in the user's pictures folder (XDG_PICTURES_DIR as
// user-dirs.dirs names it, else ~/Pictures), one folder an album.
//
// A picture is never half-written and never replaces another one. Encoding and writing run on
// one worker thread of this class, in the order asked for; each picture goes to a hidden
// temporary file in the folder it is meant for, is flushed to the disk, and is then moved under
// the first free name: "<name>.png", else "<name>-2.png", "<name>-3.png" and so on. The move
// itself refuses to replace a file, so two writers can never take the same name. A process
// killed halfway leaves at most a hidden ".velmoro-*.part" file, never a picture that is cut
// short. The album folder is opened, and the file made in it, without following a link: an
// album folder that is a symbolic link is refused (the pictures folder above it may be one).
//
// Completions run on the main thread in the engine's services phase (the frame's contract);
// nothing of the app's runs on the worker. The worker reads the texture's pixels while it
// works, so the texture is held until then and must not be written to (captures never are).
// A photo saved to an album, or one that could not be, is also told through the desktop's
// notices (DesktopNotices) where they are installed, offering its folder.
// Destroying the gallery finishes the pictures already asked for (a photo is never lost on
// quitting) without running their completions; it must go before the engine.

#include "platform/Engine.h"
#include "platform/GallerySaver.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmoro {

class FileGallery final : public GallerySaver, public FrameSystem {
public:
    // Called with the temporary file once it is written, before it is moved into place: a seam
    // for tests that stop a save at its most delicate point.
    using BeforePublish = std::function<void(const std::filesystem::path& temporary)>;

    explicit FileGallery(Engine& engine);
    ~FileGallery() override;
    FileGallery(const FileGallery&) = delete;
    FileGallery& operator=(const FileGallery&) = delete;

    // The user's pictures folder: XDG_PICTURES_DIR from $XDG_CONFIG_HOME/user-dirs.dirs
    // ("$HOME/..." or an absolute path), else ~/Pictures.
    static std::filesystem::path PicturesDir();

    // GallerySaver: the album is a folder under PicturesDir(); logs where the photo went or
    // why it did not.
    void SaveImageToGallery(TexturePtr image, std::string_view album, std::string_view fileName,
                            Completion done) override;

    // Writes `image` as a new PNG in `folder` (made if missing) on the worker; `done` gets the
    // file written.
    void WriteTo(TexturePtr image, std::filesystem::path folder, std::string name, Completion done);

    // The same, at once on the calling thread.
    static Result<std::filesystem::path> WriteNewPng(const Texture& image, const std::filesystem::path& folder,
                                                     std::string_view name, const BeforePublish& beforePublish = {});

    // Pictures asked for whose completion has not run yet.
    std::size_t pending() const;

    void RunPhase(FramePhase phase, Engine& engine) override;

private:
    struct Job {
        TexturePtr image;
        std::filesystem::path folder;
        std::string name;
        Completion done;
    };
    struct Finished {
        Completion done;
        Result<std::filesystem::path> saved;
    };
    void Work();
    // Tells a photo's save to the desktop's notices, where they are installed.
    void TellDesktop(const Result<std::filesystem::path>& saved, const std::filesystem::path& folder);

    Engine& engine_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_; // guarded by mutex_
    std::vector<Finished> finished_; // guarded by mutex_
    std::size_t pending_ = 0; // guarded by mutex_
    bool stopping_ = false; // guarded by mutex_
    std::thread worker_; // last: it starts once everything above exists
};

} // namespace velmoro
