// The AR tracking backend against pictures whose truth is known: the marker sheet drawn by
// OpenCV, warped into 1280 × 720 pictures from known poses through a known lens, with noise and
// blur, fed one by one to the tracker and, as a picture folder and a video file, through the
// engine's threads to the main thread's frames.

#include "backends/BundleCache.h"
#include "backends/ar/OpenCvArTracking.h"
#include "backends/ar/detail/CameraModel.h"
#include "backends/ar/detail/FrameSource.h"
#include "backends/ar/detail/MarkerDesign.h"
#include "backends/ar/detail/MarkerTracker.h"
#include "backends/ar/detail/SyntheticScene.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace velmoro {
namespace {

using namespace ar;

// Measures marker tracking against poses the tests choose themselves: a picture is drawn from a
// known pose through a known lens, and the pose that comes back is compared in millimetres and
// degrees. The tracker tests call Detect or Track directly, on one thread and with a time they
// supply. Calibration files, the printed sheet and picture folders are then checked on their own.
// The engine tests write pictures to disk and let OpenCvArTracking read and track them on its own
// threads. The main thread takes results over in Engine::Step, so those tests step and poll
// snapshot() until a state is reached.
constexpr int kWidth = 1280, kHeight = 720;

// Used both to draw the pictures and to track them, so a pose error is the tracker's own and not a
// lens mismatch. ArEngineTest::Use sets the same 64 degrees in the configuration; change the two
// together.
CameraModel Lens() { return ModelFromFieldOfView(kWidth, kHeight, 64.0); }

// The angle of the one turn that leads from a to b, whatever its axis. The dot product of two unit
// quaternions is the cosine of half that angle, hence the doubling.
double Degrees(Quaternion a, Quaternion b)
{
    // A quaternion and its negative are the same rotation, so the sign is dropped. Rounding can
    // lift the dot product of equal rotations slightly above 1, where acos would give NaN; the cap
    // prevents that.
    const float dot = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
    // For a quarter turn dot is about 0.7071, acos gives 45 degrees, and doubling gives 90.
    return 2.0 * double(std::acos(dot)) * 180.0 / 3.14159265358979323846;
}

// Positions are in metres, so two points 0.003 apart give 3.
double Millimetres(Vector3 a, Vector3 b) { return double(glm::length(a - b)) * 1000.0; }

// Where the camera stands relative to the marker: distance in metres, the two angles in degrees.
struct View {
    double distance, elevation, azimuth;
};

// The views run from 40 degrees above the paper to almost overhead, on both sides and from behind.
// Detect gets one picture at a time and no timestamp, so this measures the single-picture pose
// without hysteresis or smoothing.
TEST(MarkerTrackerTest, ThePoseOfOnePictureIsWithinMillimetresAndADegreeOfTheTruth)
{
    SyntheticScene scene(Lens());
    MarkerTracker tracker(Lens(), kMarkerSide);
    const View views[] = {{0.30, 60, 0},  {0.40, 45, 30},  {0.50, 70, -40},
                          {0.35, 80, 90}, {0.60, 55, 170}, {0.45, 40, -120}};
    for (const View& v : views) {
        SCOPED_TRACE(testing::Message() << v.distance << " m, " << v.elevation << "° up, " << v.azimuth << "° round");
        const MarkerPose truth = LookingAtMarker(v.distance, v.elevation, v.azimuth);
        const auto seen = tracker.Detect(scene.Render(truth, 3.0, 0.8));
        // An assertion that ends the test, because the next lines dereference the optional.
        ASSERT_TRUE(seen.has_value());
        EXPECT_LT(Millimetres(seen->position, truth.position), 3.0);
        EXPECT_LT(Degrees(seen->rotation, truth.rotation), 1.0);
    }
}

TEST(MarkerTrackerTest, OpenCvPosesAndSceneFramesConvertBothWays)
{
    const MarkerPose pose = LookingAtMarker(0.4, 50, 25);
    cv::Vec3d rvec, tvec;
    PoseToOpenCv(pose, rvec, tvec);
    EXPECT_GT(tvec[2], 0.0); // in front of an OpenCV camera
    // Going there and back must return the same pose. A round trip alone would also pass if both
    // directions shared one wrong axis, so the signs are checked separately, before and after it.
    const MarkerPose back = PoseFromOpenCv(rvec, tvec);
    EXPECT_LT(Millimetres(back.position, pose.position), 1e-3);
    EXPECT_LT(Degrees(back.rotation, pose.rotation), 1e-3);
    // The scene's camera looks down -z, and the paper's up points back towards it.
    EXPECT_LT(pose.position.z, 0.0f);
    // The camera is at the origin, so -pose.position points from the marker to the camera. A
    // positive dot product with the paper's turned y axis means that the printed side faces the
    // camera.
    EXPECT_GT(glm::dot(pose.rotation * Vector3(0, 1, 0), -pose.position), 0.0f);
}

TEST(MarkerTrackerTest, FoundAfterTheHysteresisAndLostAfterTheMarkerLeaves)
{
    SyntheticScene scene(Lens());
    MarkerTracker tracker(Lens(), kMarkerSide);
    const MarkerPose truth = LookingAtMarker(0.4, 60, 10);
    double t = 0.0;
    // Each call moves the clock on by a thirtieth of a second, whether or not the marker is in the
    // picture, so Track sees a steady 30 pictures a second.
    auto next = [&](bool marker) {
        return tracker.Track(marker ? scene.Render(truth, 2.0, 0.6) : scene.Empty(2.0), t += 1.0 / 30.0);
    };

    // Runs kFoundAfter - 1 times; the call after the loop is the one that completes the count.
    // With a limit of 3, pictures 1 and 2 would report nothing and picture 3 would report the
    // marker.
    for (int n = 1; n < FoundLostHysteresis::kFoundAfter; ++n)
        EXPECT_FALSE(next(true).found) << "picture " << n;
    const auto found = next(true);
    ASSERT_TRUE(found.found);
    EXPECT_LT(Millimetres(found.pose.position, truth.position), 3.0);

    // Misses short of the limit keep it, with the last pose held.
    for (int n = 1; n < FoundLostHysteresis::kLostAfter; ++n) {
        // raw is what this one picture showed and is empty on a miss, while found and pose carry
        // the filtered state, which outlives a few misses.
        const auto missed = next(false);
        EXPECT_FALSE(missed.raw.has_value());
        EXPECT_TRUE(missed.found) << "miss " << n;
        EXPECT_LT(Millimetres(missed.pose.position, truth.position), 3.0);
    }
    // The miss numbered kLostAfter in an unbroken row, which is where the held pose is given up.
    EXPECT_FALSE(next(false).found);
    // Coming back counts from the start again.
    EXPECT_FALSE(next(true).found);
}

// Jitter is taken as the average change between neighbouring pictures. With the true pose fixed,
// whatever movement shows up is noise.
TEST(MarkerTrackerTest, AStillMarkerInNoisyPicturesJittersFarLessSmoothedThanRaw)
{
    SyntheticScene scene(Lens());
    MarkerTracker tracker(Lens(), kMarkerSide);
    const MarkerPose truth = LookingAtMarker(0.55, 50, 20);
    std::vector<MarkerPose> raw, smooth;
    // Three seconds at 30 pictures a second. The first 15 pictures are tracked but not measured,
    // which leaves 75 poses and 74 steps between them.
    for (int n = 0; n < 90; ++n) {
        // 8.0 and 1.2 are the harshest render settings in these tests, so that the raw poses
        // visibly shake.
        const auto outcome = tracker.Track(scene.Render(truth, 8.0, 1.2), n / 30.0);
        ASSERT_TRUE(outcome.raw.has_value()) << "picture " << n;
        if (n >= 15) { // once the filter has settled
            raw.push_back(*outcome.raw);
            smooth.push_back(outcome.pose);
        }
    }
    // Mean distance between neighbours, with the distance passed in so that one function serves
    // both millimetres and degrees. Positions 0, 1, 0 mm give steps 1 and 1, so a spread of 1. It
    // needs at least two poses, as it divides by their number less one.
    auto spread = [&](const std::vector<MarkerPose>& poses, auto distance) {
        double sum = 0.0;
        for (std::size_t i = 1; i < poses.size(); ++i)
            sum += distance(poses[i], poses[i - 1]);
        return sum / double(poses.size() - 1);
    };
    auto moved = [](const MarkerPose& a, const MarkerPose& b) { return Millimetres(a.position, b.position); };
    auto turned = [](const MarkerPose& a, const MarkerPose& b) { return Degrees(a.rotation, b.rotation); };
    const double rawMove = spread(raw, moved), smoothMove = spread(smooth, moved);
    const double rawTurn = spread(raw, turned), smoothTurn = spread(smooth, turned);
    // Written to the test report, so the margin can be followed over time even while the test
    // passes.
    RecordProperty("raw_mm_per_picture", std::to_string(rawMove));
    RecordProperty("smoothed_mm_per_picture", std::to_string(smoothMove));
    EXPECT_GT(rawMove, 0.01); // the noise shows in the raw poses at all
    // If the raw poses move 0.5 mm per picture, the smoothed ones must stay under 0.2 mm.
    EXPECT_LT(smoothMove, 0.4 * rawMove);
    EXPECT_LT(smoothTurn, 0.4 * rawTurn);
    // Low jitter is not enough: a filter stuck on a wrong pose would be perfectly still. The last
    // smoothed pose must also lie near the truth.
    EXPECT_LT(Millimetres(smooth.back().position, truth.position), 3.0);
}

TEST(MarkerTrackerTest, AnotherMarkerOfTheDictionaryIsNotOurs)
{
    SyntheticScene scene(Lens());
    MarkerTracker tracker(Lens(), kMarkerSide);
    cv::Mat picture = scene.Empty();
    cv::Mat other;
    // The neighbouring id of the same dictionary, so the square decodes as a proper marker and
    // just the id can rule it out.
    cv::aruco::drawMarker(MarkerDictionary(), kMarkerId + 1, 200, other, 1);
    // The white square is 30 pixels wider than the marker on each side (30 + 200 + 30 = 260).
    // Marker detection needs this light margin around the black border; without it the marker
    // might go unseen and the test would pass for the wrong reason.
    cv::Mat framed(260, 260, CV_8UC1, cv::Scalar(255));
    other.copyTo(framed(cv::Rect(30, 30, 200, 200)));
    // The scene picture has three channels, and copying into a region of it needs the same pixel
    // type.
    cv::cvtColor(framed, framed, cv::COLOR_GRAY2BGR);
    // picture(cv::Rect) is a view that shares the pixels of picture, so this copy pastes the
    // marker into the scene itself.
    framed.copyTo(picture(cv::Rect(500, 200, 260, 260)));
    EXPECT_FALSE(tracker.Detect(picture).has_value());
}

// Covers the calibration path without a tracker: reading, scaling to another picture size, the
// refusals, and the model built from a field of view when there is no file.
TEST(CameraModelTest, CalibrationFilesAreReadScaledAndRefusedWithAReason)
{
    test::TempDir dir;
    const auto good = dir.path() / "camera.yml";
    {
        // The braces matter: FileStorage finishes the file when it is destroyed, and
        // LoadCalibration must read it complete.
        cv::FileStorage out(good.string(), cv::FileStorage::WRITE);
        out << "image_width" << 1920 << "image_height" << 1080;
        out << "camera_matrix" << cv::Mat(cv::Matx33d(1500, 0, 950, 0, 1490, 545, 0, 0, 1));
        out << "distortion_coefficients" << cv::Mat(cv::Matx<double, 1, 5>(0.1, -0.2, 0.001, 0.002, 0.05));
    }
    auto loaded = LoadCalibration(good);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_DOUBLE_EQ(loaded.value().intrinsics.fx, 1500.0);
    EXPECT_EQ(loaded.value().distortion.total(), 5u);
    auto scaled = ScaledTo(loaded.value(), 1280, 720);
    ASSERT_TRUE(scaled) << scaled.error();
    // Focal length scales with the width: 1500 × 1280 / 1920 = 1000. The vertical centre scales
    // with the height: 545 × 720 / 1080 is about 363.3.
    EXPECT_NEAR(scaled.value().intrinsics.fx, 1000.0, 1e-9);
    EXPECT_NEAR(scaled.value().intrinsics.cy, 545.0 * 720 / 1080, 1e-9);
    // 640 / 1920 is a third but 480 / 1080 is four ninths. The two sides would need different
    // scales, so the request is refused instead of stretched.
    EXPECT_FALSE(ScaledTo(loaded.value(), 640, 480)) << "4:3 pictures from a 16:9 calibration";

    const auto noMatrix = dir.path() / "empty.yml";
    {
        cv::FileStorage out(noMatrix.string(), cv::FileStorage::WRITE);
        out << "image_width" << 640;
    }
    const auto garbage = dir.path() / "garbage.yml";
    std::ofstream(garbage) << "%YAML:1.0\n camera_matrix: [unclosed\n";
    // Three kinds of failure: a readable file without a camera matrix, text that does not parse,
    // and no file at all. Each message must name the path, so that a user can tell which file is
    // meant.
    for (const auto& bad : {noMatrix, garbage, dir.path() / "missing.yml"}) {
        auto refused = LoadCalibration(bad);
        EXPECT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().find(bad.string()), std::string::npos) << refused.error();
    }

    // The angle spans the width: half of 1280 divided by tan(45°) gives a focal length of 640
    // pixels. The centre is half the width, also 640.
    const CameraModel fov = ModelFromFieldOfView(1280, 720, 90.0);
    EXPECT_NEAR(fov.intrinsics.fx, 640.0, 1e-9);
    EXPECT_NEAR(fov.intrinsics.cx, 640.0, 1e-9);
}

TEST(MarkerDesignTest, TheSheetCarriesItsResolutionSoItPrintsAtTheStatedSize)
{
    test::TempDir dir;
    const auto file = dir.path() / "sheet.png";
    const cv::Mat sheet = DrawSheet(300.0);
    // 210 / 25.4 × 300 = 2480.3, which becomes 2480 whole pixels.
    EXPECT_EQ(sheet.cols, 2480); // 210 mm at 300 dots an inch
    ASSERT_TRUE(WritePngWithResolution(sheet, 300.0, file));
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Guards the fixed offsets read below, the highest of which is 44.
    ASSERT_GT(bytes.size(), 50u);
    // A PNG begins with 8 signature bytes and a 25-byte IHDR chunk. The next chunk's length fills
    // bytes 33 to 36, so its name starts at 37; the resolution must come directly after the
    // header.
    EXPECT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 41), "pHYs");
    // PNG stores numbers with the highest byte first. These four bytes are the horizontal pixels
    // per metre: 300 / 0.0254 = 11811.02.
    const unsigned perMetre =
        unsigned(bytes[41]) << 24 | unsigned(bytes[42]) << 16 | unsigned(bytes[43]) << 8 | bytes[44];
    EXPECT_EQ(perMetre, 11811u); // 300 dots an inch
    const cv::Mat read = cv::imread(file.string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(read.empty()) << "the chunk's checksum is wrong";
    // The printed square is the marker the tracker looks for, at 80 mm.
    MarkerTracker tracker(ModelFromFieldOfView(read.cols, read.rows, 60.0), kMarkerSide);
    // The 60-degree lens is an arbitrary choice for a flat scan. It does not matter here, because
    // the test asks whether the marker is seen and not where.
    EXPECT_TRUE(tracker.Detect(read).has_value());
}

// --- Picture folders ----------------------------------------------------------------------

// A small picture in `format` (".png", ".jpg" or ".bmp") whose header claims `width` x `height`
// pixels: what a huge picture looks like to anything that reads its header first.
std::vector<std::uint8_t> PictureClaiming(const std::string& format, int width, int height)
{
    std::vector<std::uint8_t> bytes;
    // A real 8 x 8 picture, so everything except the claimed size is well formed.
    cv::imencode(format, cv::Mat(8, 8, CV_8UC3, cv::Scalar(40, 80, 120)), bytes);
    // Two bytes, high byte first, as JPEG stores sizes: 8000 is 0x1f40 and becomes 1f 40. The
    // largest size such a field can hold is 65535.
    auto big = [&](std::size_t at, int value) {
        bytes[at] = static_cast<std::uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(value);
    };
    if (format == ".png") {
        for (int i = 0; i < 4; ++i) {
            // Width and height are four-byte numbers at 16 and 20, after the signature (8), the
            // chunk length (4) and the chunk name (4).
            bytes[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
            bytes[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
        }
        // The checksum covers the chunk's name and its 13 data bytes, 17 bytes from offset 12, and
        // is stored at 29. It has to match the new size, or a reader could reject the file as
        // corrupt before it considers the size.
        const std::uint32_t crc = BundleCache::Crc32(bytes.data() + 12, 17);
        for (int i = 0; i < 4; ++i)
            bytes[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    } else if (format == ".jpg") {
        // Starts behind the two-byte start marker and looks for the baseline frame header. The
        // bound keeps the last byte written, at + 8, inside the buffer.
        for (std::size_t at = 2; at + 9 < bytes.size(); ++at) {
            if (bytes[at] == 0xff && bytes[at + 1] == 0xc0) {
                // After the marker (2 bytes), the segment length (2) and the sample precision (1)
                // comes the height, and then the width.
                big(at + 5, height);
                big(at + 7, width);
                break;
            }
        }
    } else {
        // BMP stores its sizes with the lowest byte first, so 8000 becomes 40 1f 00 00. Width is
        // at 18 and height at 22.
        for (int i = 0; i < 4; ++i) {
            bytes[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (8 * i));
            bytes[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (8 * i));
        }
    }
    return bytes;
}

// The same JPEG with 80 KB of comments before its frame header, as a camera's metadata may be.
std::vector<std::uint8_t> WithLongMetadata(std::vector<std::uint8_t> jpeg)
{
    std::vector<std::uint8_t> comments;
    // A segment's length has 16 bits, so 80 KB does not fit into one comment and two are written.
    for (int n = 0; n < 2; ++n) {
        const std::size_t length = 40'000;
        comments.insert(comments.end(),
                        {0xff, 0xfe, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xff)});
        // The stored length counts its own two bytes but not the marker, so 40000 stands for 39998
        // bytes of text. With the marker a segment takes 40002 bytes.
        comments.insert(comments.end(), length - 2, 'c');
    }
    // The start marker must remain the first two bytes, so the comments go in right behind it.
    jpeg.insert(jpeg.begin() + 2, comments.begin(), comments.end());
    return jpeg;
}

// Creates the folder if needed. The stream is a temporary that closes at the end of the statement,
// so the file is complete when the function returns.
void WritePicture(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(FrameSourceTest, APictureLargerThanADownloadMayBeIsRefusedBeforeItIsDecoded)
{
    // The rows sit on both sides of the limits. 4096 x 4096 is 16,777,216 pixels and passes, while
    // one more column fails. 9000 x 100 has few pixels but too long a side. 60000 x 60000 is 3.6
    // billion pixels, more than a signed 32-bit number holds, and breaks both limits, so its
    // expected text stops before the reason.
    struct Case {
        const char* format;
        int width, height;
        const char* says;
        bool longMetadata = false;
    } cases[] = {
        {".png", 8000, 8000, "is 8000 x 8000 pixels, more than the 16 megapixels a camera picture may have."},
        {".jpg", 8000, 8000, "is 8000 x 8000 pixels, more than the 16 megapixels"},
        {".bmp", 8000, 8000, "is 8000 x 8000 pixels, more than the 16 megapixels"},
        {".png", 4097, 4096, "is 4097 x 4096 pixels, more than the 16 megapixels"},
        {".png", 9000, 100, "is 9000 x 100 pixels; a camera picture may be at most 8192 x 8192."},
        {".jpg", 60000, 60000, "is 60000 x 60000 pixels"},
        {".jpg", 8000, 8000, "is 8000 x 8000 pixels, more than the 16 megapixels", true},
        // Within the limits: decoded, and found to hold far too little for its header.
        {".png", 4096, 4096, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        // A fresh folder for each case, so that the source finds exactly the one picture under
        // test.
        test::TempDir dir;
        const auto claiming = PictureClaiming(c.format, c.width, c.height);
        WritePicture(dir.path() / (std::string("picture") + c.format),
                     c.longMetadata ? WithLongMetadata(claiming) : claiming);
        // Opening the folder succeeds even with an unusable picture in it; the refusal belongs to
        // Read.
        auto source = OpenFrameSource(dir.path().string());
        ASSERT_TRUE(source) << source.error();
        auto picture = source.value()->Read();
        ASSERT_FALSE(picture);
        EXPECT_NE(picture.error().find(c.says), std::string::npos) << picture.error();
        // The message has to name the file, since a folder may hold many pictures.
        EXPECT_NE(picture.error().find("picture" + std::string(c.format)), std::string::npos) << picture.error();
    }
}

TEST(FrameSourceTest, AFolderOfOnePictureIsDecodedOnceAndOfSeveralInTurn)
{
    test::TempDir dir;
    // PNG is lossless, so the pixels read back can be compared for exact equality below.
    const cv::Mat sheet(48, 64, CV_8UC3, cv::Scalar(10, 200, 30)), table(48, 64, CV_8UC3, cv::Scalar(90, 60, 30));
    std::filesystem::create_directories(dir.path() / "one");
    cv::imwrite((dir.path() / "one" / "sheet.png").string(), sheet);

    auto one = OpenFrameSource((dir.path() / "one").string());
    ASSERT_TRUE(one) << one.error();
    std::vector<SourcePicture> kept; // all held at once, as pictures on their way through tracking are
    for (int n = 0; n < 3; ++n) {
        auto picture = one.value()->Read();
        ASSERT_TRUE(picture) << picture.error();
        kept.push_back(std::move(picture).value());
    }
    for (const SourcePicture& picture : kept) {
        // Comparing addresses proves sharing because all three pictures are still held. Had the
        // earlier ones been released, a new decode could have landed at the same address.
        EXPECT_EQ(picture.bgr.data, kept.front().bgr.data) << "the same decoded pixels every tick";
        EXPECT_EQ(cv::norm(picture.bgr, sheet, cv::NORM_INF), 0.0);
    }
    EXPECT_LT(kept[0].seconds, kept[1].seconds) << "still paced as a camera";

    // A header after long metadata is found all the same.
    WritePicture(dir.path() / "metadata" / "photo.jpg", WithLongMetadata(PictureClaiming(".jpg", 8, 8)));
    auto photo = OpenFrameSource((dir.path() / "metadata").string());
    ASSERT_TRUE(photo) << photo.error();
    auto read = photo.value()->Read();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value().bgr.cols, 8);

    std::filesystem::create_directories(dir.path() / "two");
    cv::imwrite((dir.path() / "two" / "a.png").string(), sheet);
    cv::imwrite((dir.path() / "two" / "b.png").string(), table);
    auto two = OpenFrameSource((dir.path() / "two").string());
    ASSERT_TRUE(two) << two.error();
    // Files come in name order and the third Read starts over with the first, so a folder plays as
    // an endless loop.
    for (const cv::Mat* expected : {&sheet, &table, &sheet}) {
        auto picture = two.value()->Read();
        ASSERT_TRUE(picture) << picture.error();
        EXPECT_EQ(cv::norm(picture.value().bgr, *expected, cv::NORM_INF), 0.0);
    }
}

// --- The engine: threads, sources and the main thread's frames ---------------------------

// Pictures of a still marker, written as a folder of PNGs and as an MJPEG video.
struct Recording {
    test::TempDir dir;
    MarkerPose truth = LookingAtMarker(0.4, 60, 15);
    std::filesystem::path folder = dir.path() / "pictures";
    std::filesystem::path video = dir.path() / "marker.avi";

    explicit Recording(int pictures = 20)
    {
        SyntheticScene scene(Lens());
        std::filesystem::create_directories(folder);
        // The writer is local to the constructor, so the video is closed and complete once the
        // Recording exists. The size given here must match the pictures written.
        cv::VideoWriter writer(video.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                               {kWidth, kHeight});
        for (int n = 0; n < pictures; ++n) {
            const cv::Mat picture = scene.Render(truth, 2.0, 0.7);
            char name[32];
            // Padding with zeros makes name order equal number order: 009 comes before 010,
            // whereas a bare 10 would sort before 9.
            std::snprintf(name, sizeof name, "%03d.png", n);
            cv::imwrite((folder / name).string(), picture);
            writer.write(picture);
        }
    }
};

ArTrackingConfig From(std::string source)
{
    ArTrackingConfig config;
    config.source = std::move(source);
    return config;
}

// Holds an engine and at most one tracking system. A test calls Use, then Start, and then steps
// until the snapshot shows what it waits for. The engine is given the system by reference, so the
// system must be removed before it is destroyed, either by the test or in TearDown.
class ArEngineTest : public testing::Test {
protected:
    Engine engine;
    std::unique_ptr<OpenCvArTracking> tracking;

    void Use(ArTrackingConfig config)
    {
        // Set here for every source: the recordings are drawn through a 64-degree lens, and
        // another angle would skew the measured poses.
        config.fieldOfView = 64.0;
        tracking = std::make_unique<OpenCvArTracking>(std::move(config));
        engine.AddSystem(FramePhase::Services, *tracking);
    }
    void TearDown() override
    {
        // Tests that run several sources remove and reset the system themselves, which leaves
        // nothing to do here.
        if (tracking)
            engine.RemoveSystem(*tracking);
    }
    // Steps frames (a few milliseconds apart, as a window would) until `done`, at most `limit`.
    template <class Done>
    bool StepUntil(Done done, int limit = 1500)
    {
        // With the default limit the pauses add up to about 6 seconds. Running out returns false,
        // so a tracker that never gets there fails the test instead of hanging it.
        for (int n = 0; n < limit; ++n) {
            engine.Step();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return false;
    }
};

TEST_F(ArEngineTest, AFolderAndAVideoOfTheMarkerReachTheMainThreadWithThePoseAndThePicture)
{
    Recording recording;
    for (const auto& source : {recording.folder, recording.video}) {
        SCOPED_TRACE(source);
        Use(From(source.string()));
        EXPECT_EQ(tracking->snapshot().status, TrackingStatus::Stopped);
        tracking->Start();
        // Start changes the status at once, before a frame is stepped; Running can follow when
        // pictures arrive.
        EXPECT_EQ(tracking->snapshot().status, TrackingStatus::Starting);
        ASSERT_TRUE(StepUntil([&] { return tracking->snapshot().markerFound; }));
        const TrackingSnapshot& now = tracking->snapshot();
        EXPECT_EQ(now.status, TrackingStatus::Running);
        // The bound is a little wider than the 3 mm used on directly rendered pictures; one of the
        // two sources is a lossily compressed video.
        EXPECT_LT(Millimetres(now.pose.position, recording.truth.position), 4.0);
        EXPECT_LT(Degrees(now.pose.rotation, recording.truth.rotation), 1.0);
        ASSERT_TRUE(now.picture);
        EXPECT_EQ(now.picture->width(), kWidth);
        EXPECT_EQ(now.picture->height(), kHeight);
        EXPECT_EQ(now.picture->format(), TextureFormat::RGBA8);
        EXPECT_EQ(now.intrinsics.width, kWidth);
        // The table's warm wood: red above blue, rows bottom-up like every texture.
        const Color32 corner = now.picture->GetPixel(2, kHeight - 3);
        EXPECT_GT(corner.r, corner.b);
        tracking->Stop();
        // Stop also shows in the snapshot at once, with the found flag cleared, without another
        // Step.
        EXPECT_EQ(tracking->snapshot().status, TrackingStatus::Stopped);
        EXPECT_FALSE(tracking->snapshot().markerFound);
        engine.RemoveSystem(*tracking);
        tracking.reset(); // joins the finished threads
    }
}

TEST_F(ArEngineTest, TheMainThreadTakesOnlyTheNewestPictureHoweverLongItWasAway)
{
    Recording recording(10);
    Use(From(recording.folder.string()));
    tracking->Start();
    // A first picture must be on show before the numbers are recorded, or start-up would count as
    // part of the pause.
    ASSERT_TRUE(StepUntil([&] { return tracking->snapshot().pictureNumber > 0; }));
    // A long frame: pictures keep coming, the main thread sees one of them, the newest.
    const std::uint64_t before = tracking->snapshot().pictureNumber;
    const ArTrackingStats atStart = tracking->stats();
    // Waits without stepping, for up to about 5 seconds, until at least six more pictures have
    // been tracked. The tracking threads must keep going although nobody collects their results.
    for (int n = 0; n < 1000 && tracking->stats().tracked < atStart.tracked + 6; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ArTrackingStats away = tracking->stats();
    ASSERT_GE(away.tracked, atStart.tracked + 6);
    engine.Step();
    // pictureNumber counts pictures handed to the main thread, not pictures read. Six or more were
    // tracked, yet one Step raises it by one, so there is no queue to work through.
    EXPECT_EQ(tracking->snapshot().pictureNumber, before + 1);
    EXPECT_EQ(tracking->stats().shown, away.shown + 1);
}

TEST_F(ArEngineTest, NoCameraIsSaidPlainlyAndNothingWaitsForIt)
{
    test::TempDir dir;
    const std::filesystem::path empty = dir.path() / "empty";
    std::filesystem::create_directories(empty);
    const std::filesystem::path huge = dir.path() / "huge";
    WritePicture(huge / "sheet.png", PictureClaiming(".png", 8000, 8000));
    // Covers a missing device, a missing file, a folder without pictures, and a folder that opens
    // but whose picture is refused on reading. All four must end in the same Unavailable status,
    // with a message of their own.
    struct Case {
        std::string source, message;
    } cases[] = {
        {"/dev/video97", "No camera was found at /dev/video97."},
        {(dir.path() / "missing.avi").string(), "does not exist"},
        {empty.string(), "holds no pictures"},
        {huge.string(), "is 8000 x 8000 pixels, more than the 16 megapixels a camera picture may have."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Use(From(c.source));
        tracking->Start();
        ASSERT_TRUE(StepUntil([&] { return tracking->snapshot().status == TrackingStatus::Unavailable; }, 500));
        EXPECT_NE(tracking->snapshot().message.find(c.message), std::string::npos) << tracking->snapshot().message;
        EXPECT_FALSE(tracking->snapshot().markerFound);
        // Stop is also allowed once tracking has become unavailable, and the next case starts with
        // a new system.
        tracking->Stop();
        engine.RemoveSystem(*tracking);
        tracking.reset();
    }
    // Runs just on machines where no camera is found; elsewhere the expected message would be
    // wrong.
    if (FindCamera().empty()) {
        Use(From(""));
        tracking->Start();
        ASSERT_TRUE(StepUntil([&] { return tracking->snapshot().status == TrackingStatus::Unavailable; }, 500));
        EXPECT_EQ(tracking->snapshot().message, "No camera was found.");
    }
}

TEST_F(ArEngineTest, ABrokenCalibrationFileMakesTrackingUnavailableWithItsReason)
{
    Recording recording(3);
    const auto calibration = recording.dir.path() / "camera.yml";
    // Well-formed YAML that lacks the camera matrix. The pictures themselves are good, so the
    // calibration must be what stops tracking, and the message must name the missing entry.
    std::ofstream(calibration) << "%YAML:1.0\nimage_width: 10\n";
    ArTrackingConfig config = From(recording.folder.string());
    config.calibrationFile = calibration.string();
    Use(config);
    tracking->Start();
    ASSERT_TRUE(StepUntil([&] { return tracking->snapshot().status == TrackingStatus::Unavailable; }, 500));
    EXPECT_NE(tracking->snapshot().message.find("camera_matrix"), std::string::npos) << tracking->snapshot().message;
}

TEST_F(ArEngineTest, StartingAgainAfterStopRunsANewSession)
{
    Recording recording(5);
    Use(From(recording.folder.string()));
    // The same object goes through three sessions, so a Stop must leave nothing behind that keeps
    // the next Start from reaching Running.
    for (int round = 0; round < 3; ++round) {
        tracking->Start();
        tracking->Start(); // a second Start while running changes nothing
        ASSERT_TRUE(StepUntil([&] { return tracking->snapshot().status == TrackingStatus::Running; })) << round;
        tracking->Stop();
        tracking->Stop();
    }
}

// The tracking component on a camera placed as the app places its AR camera: the picture fills
// a portrait view, and the target stands where the marker is, seen from that camera.
TEST_F(ArEngineTest, TheCameraComponentShowsThePictureAndKeepsItsTargetOnTheMarker)
{
    Recording recording;
    Use(From(recording.folder.string()));
    // Registered before the scene loads, so that the component can find the tracker. Nothing in
    // this test calls Start on the tracker; the component does that.
    engine.services().Set<ArTrackingEngine>(tracking.get());
    InputState input;
    input.screenSize = {430.0f, 932.0f};
    engine.services().Set<InputState>(&input);

    MarkerTracking* component = nullptr;
    Camera* camera = nullptr;
    SceneObject* target = nullptr;
    std::vector<std::string> events;
    engine.LoadScene([&](Engine& e) {
        SceneObject* eye = e.CreateObject("ARCamera");
        // Moved and tilted away from the origin on purpose: a target left in the camera's own
        // space would then miss the expected place in the world.
        eye->transform().localPosition = {0.0f, 0.34f, 0.45f};
        eye->transform().SetLocalEulerAngles({-37.0f, 10.0f, 0.0f});
        camera = eye->AddComponent<Camera>();
        camera->farClipPlane = 20.0f;
        component = eye->AddComponent<MarkerTracking>();
        target = e.CreateObject("ImageTarget");
        component->target = target;
        // The listeners write into one list, so the checks cover the order of the events and that
        // none is repeated.
        component->onTrackingEnabled.AddSceneListener([&](bool on) { events.push_back(on ? "enabled" : "disabled"); });
        component->onMarkerFound.AddSceneListener([&] { events.push_back("found"); });
        component->onMarkerLost.AddSceneListener([&] { events.push_back("lost"); });
    });
    EXPECT_FALSE(component->isReady());
    ASSERT_TRUE(StepUntil([&] { return component->markerFound(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"enabled", "found"}));
    EXPECT_TRUE(component->isReady());

    const Transform& eye = camera->transform();
    // The true pose is relative to the camera. The camera's transform carries the point into the
    // world, and its rotation is applied on the left of the marker's for the same reason.
    EXPECT_LT(Millimetres(target->transform().GetPosition(), eye.TransformPoint(recording.truth.position)), 4.0);
    EXPECT_LT(Degrees(target->transform().GetRotation(), eye.GetRotation() * recording.truth.rotation), 1.0);

    // The picture's quad covers the whole portrait view, tight on one side.
    SceneObject* picture = camera->object().GetChild(0);
    ASSERT_EQ(picture->name(), MarkerTracking::kPictureName);
    ASSERT_TRUE(picture->activeInHierarchy());
    const MeshPtr quad = picture->GetComponent<MeshRenderer>()->mesh();
    ASSERT_TRUE(quad);
    // The full path from the quad's own corners to the screen, for a view 430 / 932 = 0.461 times
    // as wide as it is high. After division by w, the visible area runs from -1 to 1 both ways.
    const Matrix4 clip =
        camera->ProjectionMatrix(430.0f / 932.0f) * camera->ViewMatrix() * picture->transform().LocalToWorldMatrix();
    // Starts inverted, so that the first corner replaces both bounds.
    Vector2 lo(1e9f), hi(-1e9f);
    for (const Vector3& corner : quad->positions) {
        const Vector4 p = clip * Vector4(corner, 1.0f);
        // A corner behind the camera would be mirrored by the division and could fake a covered
        // view.
        ASSERT_GT(p.w, 0.0f);
        lo = glm::min(lo, Vector2(p) / p.w);
        hi = glm::max(hi, Vector2(p) / p.w);
    }
    // A 16:9 picture fitted to the view's height would reach about 1.78 / 0.461 = 3.85 to either
    // side, so the sides are checked as at least covering and not as equal.
    EXPECT_LE(lo.x, -1.0f + 1e-4f);
    EXPECT_GE(hi.x, 1.0f - 1e-4f);
    EXPECT_NEAR(lo.y, -1.0f, 1e-3f); // a landscape picture on a portrait view: its height fits
    EXPECT_NEAR(hi.y, 1.0f, 1e-3f);
    EXPECT_EQ(picture->GetComponent<MeshRenderer>()->material()->baseColorTexture.texture,
              tracking->snapshot().picture);

    // Disabling takes effect within the call: the marker is reported lost before tracking is
    // reported disabled, so listeners see the events unwind in order.
    component->SetEnabled(false);
    EXPECT_EQ(events, (std::vector<std::string>{"enabled", "found", "lost", "disabled"}));
    EXPECT_FALSE(picture->activeInHierarchy());
    EXPECT_EQ(tracking->snapshot().status, TrackingStatus::Stopped);
    EXPECT_FALSE(component->isReady());
    // The services were given plain pointers. input dies with this test and the tracker in
    // TearDown, while the engine lives on, so both entries are cleared first.
    engine.services().Set<ArTrackingEngine>(nullptr);
    engine.services().Set<InputState>(nullptr);
}

// No tracking service is registered here. The component must still become ready, or a screen
// waiting for it would wait forever; the status and message carry the reason instead.
TEST(MarkerTrackingTest, WithoutATrackingEngineItIsReadyAtOnceAndSaysWhy)
{
    Engine engine;
    MarkerTracking* component = nullptr;
    bool announced = false;
    engine.LoadScene([&](Engine& e) {
        component = e.CreateObject("ARCamera")->AddComponent<MarkerTracking>();
        // The flag ignores the value passed, so the check below proves that the event did not fire
        // at all, neither with true nor with false.
        component->onTrackingEnabled.AddSceneListener([&](bool) { announced = true; });
    });
    engine.Step();
    EXPECT_TRUE(component->isReady());
    EXPECT_EQ(component->status(), TrackingStatus::Unavailable);
    EXPECT_FALSE(component->message().empty());
    EXPECT_FALSE(announced);
}

} // namespace
} // namespace velmoro
