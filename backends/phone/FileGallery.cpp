#include "FileGallery.h"

#include "backends/ImageCodec.h"
#include "platform/DesktopNotices.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoro {

namespace {

constexpr int kMaxSuffix = 9999;

std::string Why(int error) { return std::strerror(error); }

// Writes all of `bytes` to `fd` and flushes them to the disk.
Result<void> WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only a part: if 4096 of 10000 bytes are accepted, the next round offers
        // the other 5904.
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return Error{Why(errno)};
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The data must reach the disk before the file gets its final name, or a crash could leave
    // that name on an incomplete file.
    if (::fsync(fd) != 0)
        return Error{Why(errno)};
    return {};
}

// Moves `from` to `to` inside the folder `dir` unless `to` exists (as anything, a link too).
// False with EEXIST when it does.
bool MoveWithoutReplacing(int dir, const std::string& from, const std::string& to)
{
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace move: a hard link fails the same way on a taken name.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0)
        return false;
    ::unlinkat(dir, from.c_str(), 0);
    return true;
}

// A file descriptor closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int opened) : fd(opened) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Opens `folder`, made if missing. Its parents are followed as they are (a pictures folder may
// well be a link to another disk), the folder itself is not: a link there, to wherever it
// points, is refused, so no photo is written to a place the folder's name does not say.
Result<int> OpenFolder(const std::filesystem::path& folder)
{
    std::filesystem::path clean = folder.lexically_normal();
    if (!clean.has_filename())
        clean = clean.parent_path();
    const std::filesystem::path parent = clean.has_parent_path() ? clean.parent_path() : ".";
    const std::string leaf = clean.filename().string();
    std::error_code made;
    std::filesystem::create_directories(parent, made);
    if (made)
        return Error{Log::Concat("cannot make the folder ", clean.string(), ": ", made.message())};
    Fd above(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (above.fd < 0)
        return Error{Log::Concat("cannot make the folder ", clean.string(), ": ", Why(errno))};
    if (::mkdirat(above.fd, leaf.c_str(), 0755) != 0 && errno != EEXIST)
        return Error{Log::Concat("cannot make the folder ", clean.string(), ": ", Why(errno))};
    const int dir = ::openat(above.fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0)
        return dir;
    const int error = errno;
    struct stat link {};
    if (::fstatat(above.fd, leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
        return Error{Log::Concat("the folder ", clean.string(),
                                 " is a link to another place; photos are not written through it")};
    return Error{Log::Concat("cannot open the folder ", clean.string(), ": ", Why(error))};
}

// A hidden temporary file of its own in `dir`: made new, never through a link.
Result<int> MakeTemporary(int dir, std::string& name)
{
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".velmoro-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(entropy)];
        name += ".part";
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return Error{Why(errno)};
    }
    return Error{"no free name for a temporary file"};
}

} // namespace

// The thread starts in the initialiser list, so worker_ has to be declared after the mutex, the
// condition and the queues that Work uses.
FileGallery::FileGallery(Engine& engine) : engine_(engine), worker_([this] { Work(); })
{
    engine_.AddSystem(FramePhase::Services, *this);
    engine_.services().Set<GallerySaver>(this);
}

FileGallery::~FileGallery()
{
    {
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep. The join then lasts until the queue is written out; completions not yet
        // delivered are not called.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
    engine_.RemoveSystem(*this);
    if (engine_.services().TryGet<GallerySaver>() == this)
        engine_.services().Set<GallerySaver>(nullptr);
}

std::filesystem::path FileGallery::PicturesDir()
{
    // No pictures folder named (or the home folder itself): ~/Pictures.
    std::filesystem::path pictures = Paths::UserDir("PICTURES");
    return pictures.empty() ? Paths::HomeDir() / "Pictures" : pictures;
}

void FileGallery::SaveImageToGallery(TexturePtr image, std::string_view album, std::string_view fileName,
                                     Completion done)
{
    std::filesystem::path folder = PicturesDir() / std::filesystem::path(album).filename();
    // Completions run in this gallery's services phase, so `this` is alive in them.
    WriteTo(std::move(image), folder, std::string(fileName),
            [this, folder, done = std::move(done)](const Result<std::filesystem::path>& saved) {
                if (saved)
                    Log::Info("gallery: saved ", saved.value().string());
                else
                    Log::Error("gallery: the photo was not saved: ", saved.error());
                TellDesktop(saved, folder);
                if (done)
                    done(saved);
            });
}

void FileGallery::TellDesktop(const Result<std::filesystem::path>& saved, const std::filesystem::path& folder)
{
    auto* notices = engine_.services().TryGet<DesktopNotices>();
    if (!notices)
        return;
    if (saved) {
        const std::filesystem::path& file = saved.value();
        notices->Tell({"Photo saved", file.filename().string() + " is in " + file.parent_path().string() + ".",
                       file.parent_path()});
        return;
    }
    // The folder is offered where it is there to open.
    std::error_code error;
    const bool there = std::filesystem::is_directory(std::filesystem::symlink_status(folder, error));
    notices->Tell({"Photo not saved", saved.error(), there ? folder : std::filesystem::path()});
}

void FileGallery::WriteTo(TexturePtr image, std::filesystem::path folder, std::string name, Completion done)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(image), std::move(folder), std::move(name), std::move(done)});
        // Counted until RunPhase takes the result, so pending() covers pictures queued, being
        // written and awaiting delivery.
        ++pending_;
    }
    wake_.notify_one();
}

std::size_t FileGallery::pending() const
{
    std::lock_guard lock(mutex_);
    return pending_;
}

void FileGallery::RunPhase(FramePhase, Engine&)
{
    std::vector<Finished> finished;
    {
        std::lock_guard lock(mutex_);
        // The results are swapped out so that completions run without the lock: they may call
        // WriteTo or pending(), which take it themselves.
        finished.swap(finished_);
        pending_ -= finished.size();
    }
    for (Finished& one : finished)
        if (one.done)
            one.done(one.saved);
}

void FileGallery::Work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return; // stopping, and every picture asked for is written
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Result<std::filesystem::path> saved =
            job.image ? WriteNewPng(*job.image, job.folder, job.name) : Error{"there is no picture to save"};
        job.image.reset();
        std::lock_guard lock(mutex_);
        finished_.push_back({std::move(job.done), std::move(saved)});
    }
}

Result<std::filesystem::path> FileGallery::WriteNewPng(const Texture& image, const std::filesystem::path& folder,
                                                       std::string_view name, const BeforePublish& beforePublish)
{
    // The name is one file name: nothing in it may lead out of the folder.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return Error{Log::Concat("\"", name, "\" is not a file name")};
    Result<std::vector<std::uint8_t>> png = ImageCodec::EncodePng(image);
    if (!png)
        return Error{png.error()};

    Result<int> opened = OpenFolder(folder);
    if (!opened)
        return Error{opened.error()};
    const Fd dir(opened.value());

    std::string temporaryName;
    Result<int> made = MakeTemporary(dir.fd, temporaryName);
    if (!made)
        return Error{Log::Concat("cannot write in ", folder.string(), ": ", made.error())};
    const int fd = made.value();
    const std::filesystem::path temporary = folder / temporaryName;
    ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    Result<void> written = WriteAll(fd, png.value());
    if (::close(fd) != 0 && written)
        written = Error{Why(errno)};
    if (!written) {
        ::unlinkat(dir.fd, temporaryName.c_str(), 0);
        return Error{Log::Concat("cannot write in ", folder.string(), ": ", written.error())};
    }
    if (beforePublish)
        beforePublish(temporary);

    for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
        std::string file(name);
        if (suffix > 1) {
            file += '-';
            file += std::to_string(suffix);
        }
        file += ".png";
        const std::filesystem::path target = folder / file;
        if (MoveWithoutReplacing(dir.fd, temporaryName, file)) {
            ::fsync(dir.fd);
            return target;
        }
        if (errno != EEXIST) {
            int error = errno;
            ::unlinkat(dir.fd, temporaryName.c_str(), 0);
            return Error{Log::Concat("cannot write ", target.string(), ": ", Why(error))};
        }
    }
    ::unlinkat(dir.fd, temporaryName.c_str(), 0);
    return Error{Log::Concat("every name for ", name, " in ", folder.string(), " is taken")};
}

} // namespace velmoro
