/*
 * Reads a camera and tracks the marker on two threads, and gives the main thread the newest result
 * in each services phase. Start makes a Session that both threads share: Capture fills its
 * `newest`, Track turns that into `outcome`, and TakeNewest moves it into the snapshot and the
 * texture. Each place holds one item, so a slow stage skips pictures instead of falling behind.
 * Stop only signals and retires the session; Reap joins its threads once they have returned.
 */
#include "OpenCvArTracking.h"

#include "backends/ar/detail/CameraModel.h"
#include "backends/ar/detail/FrameSource.h"
#include "backends/ar/detail/MarkerDesign.h"
#include "backends/ar/detail/MarkerTracker.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace velmoro {

using Clock = std::chrono::steady_clock;

// Held through shared_ptr by the engine and by both threads, so it outlives the engine if a thread
// is stuck. `config` and `source` are set before the threads start and only read afterwards, hence
// without the lock.
struct OpenCvArTracking::Session {
    ArTrackingConfig config;
    std::string source;
    Clock::time_point started = Clock::now();

    // Atomic because Capture reads it without the lock. It is still set under the mutex, or Track
    // could miss the wake between testing its condition and going to sleep.
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0}; // threads that have returned
    std::thread capture, tracking;

    // Everything below is guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<ar::SourcePicture> newest; // capture -> tracking, one place
    struct Outcome {
        bool found = false;
        MarkerPose pose;
        CameraIntrinsics intrinsics;
        PixelArray rgb; // rows bottom-up
    };
    std::optional<Outcome> outcome; // tracking -> main thread, one place
    // Pixel buffers go round: Track fills one, TakeNewest swaps it with the texture's, and the
    // texture's old one lands here for Track to reuse.
    PixelArray spare; // a used pixel buffer, handed back for the next picture
    TrackingStatus status = TrackingStatus::Starting;
    std::string message;
    ArTrackingStats stats;

    // The first failure keeps its message; later ones only repeat the stop. Callers must not hold
    // `mutex`, which cannot be locked twice by one thread.
    void Fail(std::string why)
    {
        std::lock_guard lock(mutex);
        if (status != TrackingStatus::Unavailable) {
            status = TrackingStatus::Unavailable;
            message = std::move(why);
        }
        stop = true;
        wake.notify_all();
    }
};

OpenCvArTracking::OpenCvArTracking(ArTrackingConfig config) : config_(std::move(config)) {}

// Stop moves a live session to retired_, so that Reap deals with it along with the earlier ones.
OpenCvArTracking::~OpenCvArTracking()
{
    Stop();
    Reap(true);
}

void OpenCvArTracking::Start()
{
    // A session that failed still counts as present: trying again takes a Stop first.
    if (session_)
        return;
    auto session = std::make_shared<Session>();
    session->config = config_;
    session->source = config_.source.empty() ? ar::FindCamera() : config_.source;
    // Each lambda copies the shared_ptr, which gives its thread a share of the session.
    session->capture = std::thread([session] { Capture(session); });
    session->tracking = std::thread([session] { Track(session); });
    session_ = std::move(session);
    snapshot_ = {};
    snapshot_.status = TrackingStatus::Starting;
}

void OpenCvArTracking::Stop()
{
    if (!session_)
        return;
    {
        std::lock_guard lock(session_->mutex);
        session_->stop = true;
        // The counts move into the total as the session leaves session_, so stats() does not add
        // them twice. What the threads count after this is left out.
        finishedStats_.captured += session_->stats.captured;
        finishedStats_.dropped += session_->stats.dropped;
        finishedStats_.tracked += session_->stats.tracked;
        finishedStats_.shown += session_->stats.shown;
    }
    session_->wake.notify_all();
    retired_.push_back(std::move(session_));
    session_.reset();
    // picture_ is kept, so a restart at the same size reuses the texture.
    snapshot_ = {};
}

ArTrackingStats OpenCvArTracking::stats() const
{
    ArTrackingStats total = finishedStats_;
    if (session_) {
        std::lock_guard lock(session_->mutex);
        total.captured += session_->stats.captured;
        total.dropped += session_->stats.dropped;
        total.tracked += session_->stats.tracked;
        total.shown += session_->stats.shown;
    }
    return total;
}

void OpenCvArTracking::RunPhase(FramePhase phase, Engine&)
{
    if (phase != FramePhase::Services)
        return;
    Reap(false);
    if (session_)
        TakeNewest();
}

void OpenCvArTracking::TakeNewest()
{
    Session& session = *session_;
    std::optional<Session::Outcome> outcome;
    {
        std::lock_guard lock(session.mutex);
        // The status stays Starting until Track delivers its first outcome, so the time limit
        // covers opening the device as well as the first picture.
        if (session.status == TrackingStatus::Starting &&
            Clock::now() - session.started > std::chrono::duration<double>(session.config.startTimeout)) {
            session.status = TrackingStatus::Unavailable;
            session.message = "The camera did not send a picture.";
            session.stop = true;
            session.wake.notify_all();
        }
        snapshot_.status = session.status;
        snapshot_.message = session.message;
        if (session.outcome) {
            outcome = std::move(session.outcome);
            session.outcome.reset();
            ++session.stats.shown;
        }
    }
    // Without a new outcome the last picture and pose stay in the snapshot; only status and
    // message were refreshed.
    if (!outcome)
        return;
    const CameraIntrinsics& in = outcome->intrinsics;
    if (!picture_ || picture_->width() != in.width || picture_->height() != in.height)
        picture_ = std::make_shared<Texture>(in.width, in.height, TextureFormat::RGBA8);
    // Swapped rather than copied, so the lock is never held for a whole picture. `outcome->rgb`
    // now holds the texture's former pixels, which go back as the spare.
    picture_->pixels().swap(outcome->rgb);
    picture_->MarkChanged();
    {
        std::lock_guard lock(session.mutex);
        session.spare = std::move(outcome->rgb);
    }
    snapshot_.intrinsics = in;
    snapshot_.picture = picture_;
    ++snapshot_.pictureNumber;
    // When the marker is lost, `pose` keeps its last value, so it counts only together with
    // markerFound.
    snapshot_.markerFound = outcome->found;
    if (outcome->found)
        snapshot_.pose = outcome->pose;
}

void OpenCvArTracking::Reap(bool wait)
{
    // One deadline for all retired sessions: with `wait`, the whole call sleeps for about two
    // seconds at most, not two for each session.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (auto it = retired_.begin(); it != retired_.end();) {
        Session& session = **it;
        while (wait && session.finished < 2 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Both threads have done their last work by now, so the joins hardly wait.
        if (session.finished == 2) {
            session.capture.join();
            session.tracking.join();
        } else if (!wait) {
            ++it;
            continue;
        } else {
            // A device stuck in the driver: its threads hold the session and end with it.
            session.capture.detach();
            session.tracking.detach();
        }
        it = retired_.erase(it);
    }
}

void OpenCvArTracking::Capture(const std::shared_ptr<Session>& session)
{
    auto opened = ar::OpenFrameSource(session->source);
    if (!opened) {
        session->Fail(opened.error());
    } else {
        std::unique_ptr<ar::FrameSource> source = std::move(opened).value();
        // Read() runs without the lock, so a slow camera holds up neither Track nor the main
        // thread.
        while (!session->stop) {
            auto picture = source->Read();
            if (!picture) {
                session->Fail(picture.error());
                break;
            }
            std::lock_guard lock(session->mutex);
            // A picture still in place was never tracked. If three arrive while Track is busy with
            // an earlier one, two are dropped and the third is tracked next.
            if (session->newest)
                ++session->stats.dropped;
            session->newest = std::move(picture).value();
            ++session->stats.captured;
            session->wake.notify_all();
        }
    }
    // Comes last, when the frame source is already destroyed, because Reap joins on this count.
    ++session->finished;
}

void OpenCvArTracking::Track(const std::shared_ptr<Session>& session)
{
    std::optional<ar::MarkerTracker> tracker;
    std::optional<ar::CameraModel> calibration;
    if (!session->config.calibrationFile.empty()) {
        auto loaded = ar::LoadCalibration(session->config.calibrationFile);
        // Fail sets `stop`, so the loop below ends at its first wait without taking a picture.
        if (!loaded)
            session->Fail(loaded.error());
        else
            calibration = std::move(loaded).value();
    }
    cv::Mat upright;
    while (true) {
        ar::SourcePicture picture;
        PixelArray pixels;
        {
            std::unique_lock lock(session->mutex);
            // The condition also covers a picture stored before the wait began and wakes without
            // cause. `stop` wins over a waiting picture.
            session->wake.wait(lock, [&] { return session->stop || session->newest; });
            if (session->stop)
                break;
            picture = std::move(*session->newest);
            // Moving out leaves the optional engaged; without the reset the wait would return at
            // once and Capture would count a drop.
            session->newest.reset();
            pixels = std::move(session->spare);
        }
        const cv::Mat& bgr = picture.bgr;
        // Made from the first picture, since the camera model needs its size. A calibration,
        // scaled to that size, replaces the model guessed from the field of view.
        if (!tracker) {
            ar::CameraModel camera = ar::ModelFromFieldOfView(bgr.cols, bgr.rows, session->config.fieldOfView);
            if (calibration) {
                auto scaled = ar::ScaledTo(*calibration, bgr.cols, bgr.rows);
                if (!scaled) {
                    session->Fail(scaled.error());
                    break;
                }
                camera = std::move(scaled).value();
            }
            tracker.emplace(std::move(camera), ar::kMarkerSide);
        }
        // The intrinsics hold for one picture size, so a change ends the session rather than
        // giving wrong poses.
        if (bgr.cols != tracker->camera().intrinsics.width || bgr.rows != tracker->camera().intrinsics.height) {
            session->Fail("The camera changed its picture size.");
            break;
        }
        const ar::MarkerTracker::Outcome outcome = tracker->Track(bgr, picture.seconds);

        // Upright RGBA (the renderer uploads it without converting), rows bottom-up, straight
        // into the buffer the main thread will take.
        pixels.resize(bgr.total() * 4);
        // A view onto `pixels`, not a copy. cvtColor writes into it because size and type already
        // match; otherwise OpenCV would allocate another buffer and leave `pixels` unfilled.
        cv::Mat rgba(bgr.rows, bgr.cols, CV_8UC4, pixels.data());
        // Tracking has already used the unflipped picture. With 480 rows, row 0 ends up as row
        // 479.
        cv::flip(bgr, upright, 0);
        cv::cvtColor(upright, rgba, bgr.channels() == 4 ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGBA);

        std::lock_guard lock(session->mutex);
        session->outcome =
            Session::Outcome{outcome.found, outcome.pose, tracker->camera().intrinsics, std::move(pixels)};
        // Only Starting moves on, so an Unavailable set meanwhile by Fail or the time limit stays.
        if (session->status == TrackingStatus::Starting)
            session->status = TrackingStatus::Running;
        ++session->stats.tracked;
    }
    // The loop is left by break alone so that this line is reached; otherwise Reap would never see
    // both threads finished.
    ++session->finished;
}

} // namespace velmoro
