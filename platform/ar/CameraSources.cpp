/*
 * Lists cameras by matching the kernel's class entries with device nodes, and tests a chosen
 * source by its file type and access rights. Both work from file system metadata and small text
 * files; no device is opened and no picture decoded. Failures come back as values: an unreadable
 * class folder gives an empty list, and an unsuitable source an Error carrying a sentence to show.
 */
#include "CameraSources.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoro {

namespace {

// The number of "videoN", or -1.
int VideoNumber(const std::string& name)
{
    // One to four digits may follow the prefix, so the number stays at or below 9999 and cannot
    // overflow.
    if (name.rfind("video", 0) != 0 || name.size() == 5 || name.size() > 9)
        return -1;
    int number = 0;
    for (char c : name.substr(5)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// A file that is missing or cannot be read gives an empty string, which callers treat as "not
// stated". Trailing white space is cut.
std::string FirstLine(const std::filesystem::path& file)
{
    std::string line;
    std::ifstream in(file);
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// Goes by the extension alone, in either case: "A.JPG" counts.
bool IsPicture(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

} // namespace

std::vector<FoundCamera> FindCameras(const std::filesystem::path& devices, const std::filesystem::path& classes)
{
    std::vector<std::pair<int, FoundCamera>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(classes, error)) {
        const std::string name = entry.path().filename().string();
        const int number = VideoNumber(name);
        if (number < 0)
            continue;
        const std::string index = FirstLine(entry.path() / "index");
        // An entry without an index file is kept; only a stated index other than 0 drops it.
        if (!index.empty() && index != "0")
            continue;
        const std::filesystem::path device = devices / name;
        std::error_code missing;
        if (!std::filesystem::exists(device, missing))
            continue;
        std::string label = FirstLine(entry.path() / "name");
        found.push_back({number, {device.string(), label.empty() ? name : label}});
    }
    // Directory order is unspecified, and sorting by name would put video10 before video2.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FoundCamera> cameras;
    for (auto& [number, camera] : found)
        cameras.push_back(std::move(camera));
    return cameras;
}

Result<void> CheckArSource(const std::string& source)
{
    if (source.empty())
        return {};
    // stat follows symbolic links, so a link to a camera is judged as the camera itself.
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        return Error{source + " is not there.", ErrorKind::NotFound};
    if (S_ISCHR(info.st_mode)) {
        if (::access(source.c_str(), R_OK | W_OK) != 0)
            return Error{"You may not use the camera " + source + " (are you in the video group?).",
                         ErrorKind::Refused};
        return {};
    }
    if (S_ISREG(info.st_mode)) {
        if (::access(source.c_str(), R_OK) != 0)
            return Error{source + " cannot be read.", ErrorKind::Io};
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        std::error_code error;
        // Subfolders are not searched, and the first picture found settles it.
        for (const auto& entry : std::filesystem::directory_iterator(source, error))
            if (entry.is_regular_file(error) && IsPicture(entry.path()))
                return {};
        return Error{"The folder " + source + " has no PNG or JPEG pictures.", ErrorKind::NotFound};
    }
    return Error{source + " is not a camera, a video file or a folder of pictures.", ErrorKind::Refused};
}

} // namespace velmoro
