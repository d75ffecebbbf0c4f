/*
 * Writes pictures as PNG files on one worker thread and reports the results from the engine's
 * frame loop. WriteTo queues a job, Work encodes and writes it, and RunPhase later calls its
 * completion. Both queues, pending_ and stopping_ are shared between the threads and touched only
 * under mutex_. WriteNewPng fills a temporary file and then moves it to a free name, so the final
 * name does not show a half-written picture.
 */
#include "FileGallery.h"

#include "backends/ImageCodec.h"
#include "platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoro {

namespace {

constexpr int kMaxSuffix = 9999;

std::filesystem::path Home()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

// The value of XDG_PICTURES_DIR in a user-dirs.dirs file: a line XDG_PICTURES_DIR="..." whose
// value is "$HOME/..." or an absolute path (the file's own rules); empty when there is none.
std::filesystem::path PicturesFromUserDirs(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::filesystem::path found;
    while (std::getline(in, line)) {
        constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
        // The size test keeps the key's own opening quote from passing as the closing one when the
        // line ends right after it.
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // Cutting 6 characters drops the slash too: joined with "/Photos", an absolute path,
        // Home() would be discarded. "$HOME" alone has 5, and the min keeps substr from throwing.
        if (value.starts_with("$HOME/") || value == "$HOME")
            found = Home() / value.substr(std::min<std::size_t>(value.size(), 6));
        else if (value.starts_with("/"))
            found = value;
    }
    return found;
}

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

// Moves `from` to `to` unless `to` exists. False with EEXIST when it does.
bool MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two mean that the flag or the call is not supported. Other errors stay in errno for
    // the caller, which tells a taken name by EEXIST.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace move: a hard link fails the same way on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// A new name lasts through a crash only once its folder is flushed too. A failure here is not
// reported.
void SyncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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

// A relative XDG_CONFIG_HOME is ignored. Joining with "" gives both compared paths a trailing
// slash, so "/h/a" and "/h/a/" count as equal.
std::filesystem::path FileGallery::PicturesDir()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path configDir = config && *config == '/' ? std::filesystem::path(config) : Home() / ".config";
    std::filesystem::path pictures = PicturesFromUserDirs(configDir / "user-dirs.dirs");
    // A pictures folder that is the home folder itself means "no pictures folder".
    if (pictures.empty() || (pictures / "").lexically_normal() == (Home() / "").lexically_normal())
        return Home() / "Pictures";
    return pictures;
}

void FileGallery::SaveImageToGallery(TexturePtr image, std::string_view album, std::string_view fileName,
                                     Completion done)
{
    std::filesystem::path folder = PicturesDir() / std::filesystem::path(album).filename();
    WriteTo(std::move(image), std::move(folder), std::string(fileName),
            [done = std::move(done)](const Result<std::filesystem::path>& saved) {
                if (saved)
                    Log::Info("gallery: saved ", saved.value().string());
                else
                    Log::Error("gallery: the photo was not saved: ", saved.error());
                if (done)
                    done(saved);
            });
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

    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return Error{Log::Concat("cannot make the folder ", folder.string(), ": ", made.message())};

    // The temporary file lies in the target folder because neither a rename nor a hard link
    // crosses file systems. mkostemps fills in the six X in place; 5 is the length of ".part".
    std::string pattern = (folder / ".velmoro-XXXXXX.part").string();
    int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0)
        return Error{Log::Concat("cannot write in ", folder.string(), ": ", Why(errno))};
    const std::filesystem::path temporary = pattern;
    ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    Result<void> written = WriteAll(fd, png.value());
    if (::close(fd) != 0 && written)
        written = Error{Why(errno)};
    if (!written) {
        ::unlink(temporary.c_str());
        return Error{Log::Concat("cannot write in ", folder.string(), ": ", written.error())};
    }
    if (beforePublish)
        beforePublish(temporary);

    // The move itself decides whether a name is free, so two writers cannot take the same one.
    // With photo.png and photo-2.png taken, suffix 3 gives photo-3.png.
    for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
        std::string file(name);
        if (suffix > 1) {
            file += '-';
            file += std::to_string(suffix);
        }
        file += ".png";
        const std::filesystem::path target = folder / file;
        if (MoveWithoutReplacing(temporary, target)) {
            SyncFolder(folder);
            return target;
        }
        if (errno != EEXIST) {
            // Kept aside because unlink may change errno.
            int error = errno;
            ::unlink(temporary.c_str());
            return Error{Log::Concat("cannot write ", target.string(), ": ", Why(error))};
        }
    }
    ::unlink(temporary.c_str());
    return Error{Log::Concat("every name for ", name, " in ", folder.string(), " is taken")};
}

} // namespace velmoro
