/*
 * Turns one text into a blocking stream of BGR pictures with times. OpenFrameSource chooses by
 * what the path is: a directory becomes a looping set of picture files, a /dev/ path a camera, and
 * another existing path a video. Files are held to their rate by a Pacer, while a camera sets the
 * pace itself by blocking in OpenCV. A picture file's header and a video's reported size are
 * compared with ImageLimits up front. Sources keep their position and pacing without a lock, so
 * one thread at a time has to do the reading.
 */
#include "FrameSource.h"

#include "backends/ImageCodec.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace velmoro::ar {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds on the steady clock, so setting the system clock cannot make camera times run backwards.
// The zero point is arbitrary; only differences mean something.
double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Keeps a file source at its frame rate: picture n is due at start + n / rate.
class Pacer {
public:
    // A rate of zero or less, of 240 or more, or NaN (which fails both comparisons) is replaced by
    // 30. A rate of 25 gives an interval of 0.04 s.
    explicit Pacer(double rate) : interval_(1.0 / (rate > 0.0 && rate < 240.0 ? rate : 30.0)) {}
    // Waits for the next picture's turn and answers its time in the file.
    double Next()
    {
        // The clock starts with the first picture, not in the constructor, so time spent before
        // the first call does not count as delay.
        if (count_ == 0)
            start_ = Clock::now();
        const double at = static_cast<double>(count_) * interval_;
        // The due time counts from the start, not from the previous picture, so small oversleeps
        // do not add up. If it has already passed, sleep_until returns at once and playback
        // catches up: at 30 per second, picture 90 is due 3 s after the start however late picture
        // 89 was.
        std::this_thread::sleep_until(start_ +
                                      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
        ++count_;
        return at;
    }

private:
    double interval_;
    long long count_ = 0;
    Clock::time_point start_;
};

class CameraSource final : public FrameSource {
public:
    CameraSource(std::string device, cv::VideoCapture capture)
        : device_(std::move(device)),
          capture_(std::move(capture))
    {}
    Result<SourcePicture> Read() override
    {
        SourcePicture picture;
        if (!capture_.read(picture.bgr) || picture.bgr.empty())
            return Error{"The camera stopped sending pictures."};
        // Stamped once the read has returned, so it marks the picture's arrival here, not its
        // exposure.
        picture.seconds = Now();
        return picture;
    }
    std::string description() const override { return "camera " + device_; }

private:
    std::string device_;
    cv::VideoCapture capture_;
};

class VideoFileSource final : public FrameSource {
public:
    VideoFileSource(std::string file, cv::VideoCapture capture)
        : file_(std::move(file)),
          capture_(std::move(capture)),
          pacer_(capture_.get(cv::CAP_PROP_FPS))
    {}
    Result<SourcePicture> Read() override
    {
        SourcePicture picture;
        if (!capture_.read(picture.bgr) || picture.bgr.empty()) {
            // The end of the file: from the start again.
            capture_.set(cv::CAP_PROP_POS_FRAMES, 0);
            // A read that fails right after the rewind ends the source, so a file that yields
            // nothing cannot keep this going for ever.
            if (!capture_.read(picture.bgr) || picture.bgr.empty())
                return Error{"The video " + file_ + " cannot be played."};
        }
        // The pacer is not reset by the rewind, so times keep rising: after 300 pictures at 30 per
        // second, the second round begins at 10.0, not at 0.
        picture.seconds = pacer_.Next();
        return picture;
    }
    std::string description() const override { return "video " + file_; }

private:
    std::string file_;
    cv::VideoCapture capture_;
    // Has to be declared after capture_: members are initialised in this order, and the pacer's
    // rate is asked of the capture already moved in.
    Pacer pacer_;
};

// A picture file's width and height from its header, before anything is decoded. BMP (which
// the codec does not read) has them at fixed places: 16 bits each in the old 12-byte header,
// else 32 bits, the height negative for rows stored top down.
Result<std::pair<int, int>> PictureSize(const std::vector<std::uint8_t>& bytes)
{
    using Size = std::pair<int, int>;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        // Reads `count` bytes with the least significant first, starting from the highest one: 80
        // 02 gives 0x0280, which is 640. It checks no bounds, so the length test below has to
        // cover every offset used.
        auto little = [&](std::size_t at, int count) {
            std::uint32_t value = 0;
            for (int i = count - 1; i >= 0; --i)
                value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
            return value;
        };
        // The last field read, the 32-bit height, takes bytes 22 to 25, so 26 bytes are enough for
        // both layouts.
        if (bytes.size() < 26)
            return Result<Size>::Failure("the BMP picture is cut short");
        if (little(14, 4) == 12)
            return Size{static_cast<int>(little(18, 2)), static_cast<int>(little(20, 2))};
        const auto width = static_cast<std::int32_t>(little(18, 4));
        const auto height = static_cast<std::int32_t>(little(22, 4));
        // INT32_MIN has no positive counterpart, so negating it below would overflow. An ordinary
        // top-down height such as -720 becomes 720.
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return Result<Size>::Failure("the BMP picture has no pixels");
        return Size{width, height < 0 ? -height : height};
    }
    return ImageCodec::ReadSize(bytes);
}

class FolderSource final : public FrameSource {
public:
    FolderSource(std::string folder, std::vector<fs::path> files)
        : folder_(std::move(folder)),
          files_(std::move(files)),
          pacer_(kFolderRate)
    {}
    Result<SourcePicture> Read() override
    {
        SourcePicture picture;
        if (files_.size() == 1 && !still_.empty()) {
            picture.bgr = still_; // shares the pixels: they are read, never written
        } else {
            const fs::path& file = files_[next_];
            // Moves on before decoding and wraps after the last file. The modulo needs at least
            // one file, which OpenFolder makes sure of.
            next_ = (next_ + 1) % files_.size();
            Result<cv::Mat> decoded = Decode(file);
            if (!decoded)
                return Result<SourcePicture>::Failure(decoded.error());
            picture.bgr = std::move(decoded).value();
            if (files_.size() == 1)
                still_ = picture.bgr; // one picture: decoded once, shown at every tick
        }
        picture.seconds = pacer_.Next();
        return picture;
    }
    std::string description() const override { return "pictures in " + folder_; }

private:
    // Its size is checked from its header before a pixel is decoded, and before more than the
    // file's first bytes are read: a camera picture may be as large as a downloaded one, and no
    // larger.
    static Result<cv::Mat> Decode(const fs::path& file)
    {
        const std::string unreadable = "The picture " + file.string() + " cannot be read.";
        std::ifstream in(file, std::ios::binary);
        std::error_code error;
        const std::uintmax_t length = fs::file_size(file, error);
        // The length is later passed on as a signed std::streamsize, so one beyond PTRDIFF_MAX is
        // turned away here.
        if (!in || error || length > std::uintmax_t{PTRDIFF_MAX})
            return Result<cv::Mat>::Failure(unreadable);
        std::vector<std::uint8_t> bytes;
        // Extends `bytes` to `size` by reading on from where the stream stands, then trims it to
        // what really arrived, so a short read leaves no zero padding. A size already reached
        // reads nothing, which lets the calls below repeat.
        auto readUpTo = [&](std::size_t size) {
            const std::size_t had = bytes.size();
            bytes.resize(std::max(had, size));
            in.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(bytes.size() - had));
            bytes.resize(had + static_cast<std::size_t>(in.gcount()));
        };
        // The header of nearly every picture lies in its first 64 KiB; a JPEG's may follow
        // large metadata, read whole then.
        readUpTo(std::min<std::size_t>(static_cast<std::size_t>(length), 64 * 1024));
        Result<std::pair<int, int>> size = PictureSize(bytes);
        if (!size && bytes.size() < length) {
            readUpTo(static_cast<std::size_t>(length));
            size = PictureSize(bytes);
        }
        if (!size)
            return Result<cv::Mat>::Failure(unreadable);
        const auto [width, height] = size.value();
        const ImageLimits limits;
        if (!ImageCodec::CheckSize(width, height, limits)) {
            const std::string claims =
                "The picture " + file.string() + " is " + std::to_string(width) + " x " + std::to_string(height);
            // With both sides within their limits, the message names the pixel count instead. At
            // 8192 a side and 16 megapixels, 8000 x 8000 comes here and 9000 x 100 goes to the
            // message below.
            if (width <= limits.maxWidth && height <= limits.maxHeight)
                return Result<cv::Mat>::Failure(claims + " pixels, more than the " +
                                                std::to_string(limits.maxPixels / 1'000'000) +
                                                " megapixels a camera picture may have.");
            return Result<cv::Mat>::Failure(claims + " pixels; a camera picture may be at most " +
                                            std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight) +
                                            ".");
        }
        readUpTo(static_cast<std::size_t>(length));
        cv::Mat bgr;
        try {
            // The Mat only wraps `bytes`, while imdecode returns pixels of its own, so the buffer
            // may go when this method ends. IMREAD_COLOR gives three BGR channels for greyscale
            // files and files with alpha too.
            bgr = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, bytes.data()), cv::IMREAD_COLOR);
        } catch (const cv::Exception&) {
            return Result<cv::Mat>::Failure(unreadable);
        }
        if (bgr.empty())
            return Result<cv::Mat>::Failure(unreadable);
        return bgr;
    }

    std::string folder_;
    std::vector<fs::path> files_;
    std::size_t next_ = 0;
    cv::Mat still_; // the decoded picture of a folder that holds one
    Pacer pacer_;
};

bool IsPicture(const fs::path& file)
{
    std::string ext = file.extension().string();
    // std::tolower is undefined for negative values, hence the unsigned char parameter. ".JPG"
    // then counts like ".jpg".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

Result<std::unique_ptr<FrameSource>> OpenFolder(const std::string& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && IsPicture(entry.path()))
            files.push_back(entry.path());
    if (error)
        return Error{"The folder " + folder + " cannot be read."};
    if (files.empty())
        return Error{"The folder " + folder + " holds no pictures."};
    // Directory iteration has no set order. This one compares text, so "10.png" comes before
    // "2.png" and numbered pictures need leading zeros to play in sequence.
    std::sort(files.begin(), files.end());
    return std::unique_ptr<FrameSource>(std::make_unique<FolderSource>(folder, std::move(files)));
}

} // namespace

std::string FindCamera()
{
    // Device numbers can have gaps, so a missing one does not end the search. The lowest number
    // that exists wins, without a test that it delivers pictures.
    for (int n = 0; n < 64; ++n) {
        std::string device = "/dev/video" + std::to_string(n);
        std::error_code error;
        if (fs::exists(device, error))
            return device;
    }
    return {};
}

Result<std::unique_ptr<FrameSource>> OpenFrameSource(const std::string& spec)
{
    // An empty text is what FindCamera answers when it finds nothing, hence this message; no
    // search is started here.
    if (spec.empty())
        return Error{"No camera was found."};
    std::error_code error;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    const bool isDevice = spec.rfind("/dev/", 0) == 0;
    if (!fs::exists(spec, error))
        return Error{isDevice ? "No camera was found at " + spec + "."
                              : "The camera source " + spec + " does not exist."};
    if (fs::is_directory(spec, error))
        return OpenFolder(spec);
    try {
        if (isDevice) {
            cv::VideoCapture capture(spec, cv::CAP_V4L2);
            if (!capture.isOpened())
                return Error{"The camera " + spec + " cannot be opened; another program may be using it."};
            // Only a request: the driver may settle on another size, so users have to go by the
            // pictures they read.
            capture.set(cv::CAP_PROP_FRAME_WIDTH, 1280);
            capture.set(cv::CAP_PROP_FRAME_HEIGHT, 720);
            return std::unique_ptr<FrameSource>(std::make_unique<CameraSource>(spec, std::move(capture)));
        }
        cv::VideoCapture capture(spec, cv::CAP_ANY);
        if (!capture.isOpened())
            return Error{"The video " + spec + " cannot be played."};
        const int width = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
        const int height = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
        // Only a positive size beyond the limits is refused. A backend that does not know the size
        // may report 0, and the video then opens without this check.
        if (!ImageCodec::CheckSize(width, height, ImageLimits{}) && width > 0 && height > 0)
            return Error{"The video " + spec + " has pictures of " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels, larger than a camera picture may be (16 megapixels)."};
        return std::unique_ptr<FrameSource>(std::make_unique<VideoFileSource>(spec, std::move(capture)));
    } catch (const cv::Exception& e) {
        return Error{"The camera source " + spec + " cannot be opened (" + e.msg + ")."};
    }
}

} // namespace velmoro::ar
