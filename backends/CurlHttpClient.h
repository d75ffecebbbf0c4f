#pragma once

// The HTTP client on libcurl. One network thread drives every transfer through a curl multi
// handle (connections to a host are reused) and caches bundles; pictures are decoded on worker
// threads of their own, so a slow picture holds back no other answer. What it finds is handed
// to the main thread in the Services phase of the frame, the only time a WebRequest changes.
//
// Rules it enforces: certificates are always verified; https only, except plain http to this
// device (loopback hosts); redirects only to addresses that pass the same rule, at most
// `maxRedirects`; the Authorization header never follows a redirect to another origin, and a
// form is never sent there (a POST redirected to another origin is refused); bodies are capped
// while they arrive, and picture bodies waiting for their decoding are bounded together (they
// wait for room, paused, rather than pile up); transfers that crawl or stall time out, and
// every request has a deadline.
// No header value is ever written to the log.
//
//     CurlHttpClient http(engine);            // installs itself as the engine's HttpClient
//     auto request = http.Get("https://...");

#include "BundleCache.h"
#include "ImageCodec.h"
#include "platform/Engine.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

namespace velmoro {

struct HttpOptions {
    // Trust the certificates in this PEM file instead of the system's (for a development service
    // with a self-signed certificate). Empty: the system's certificate store.
    std::filesystem::path caFile;
    // Where model bundles are cached. Empty: Paths::CacheDir() / "bundles".
    std::filesystem::path bundleCacheDir;

    // Where model bundles are cached, the most the folder holds; the least recently used go first.
    // The app takes it from the settings (BundleCache::LimitFromSettings).
    std::uintmax_t maxBundleCacheBytes = std::uintmax_t{BundleCache::kDefaultLimitMiB} << 20;

    // Largest answer accepted, by kind of request, counted after any content encoding is undone
    // (a compressed body cannot grow past it); a longer body is cut off while it arrives and the
    // request ends with a data-processing error. Catalogue answers are JSON of a few pages' worth;
    // a model bundle is cut where the model loader would refuse it anyway.
    std::size_t maxTextBytes = std::size_t{4} << 20;
    std::size_t maxPictureBytes = std::size_t{16} << 20;
    std::size_t maxBundleBytes = std::size_t{64} << 20;
    ImageLimits pictureLimits;
    // Threads decoding pictures; 0: by the machine's cores. However many there are, the decodes
    // under way hold at most `pictureDecodeMemory` together (PictureDecoder).
    int pictureDecodeThreads = 0;
    std::size_t pictureDecodeMemory = PictureDecoder::kDefaultMemoryBudget;
    // Picture bodies held at once, from their first byte until their decoding ends: each takes
    // its Content-Length (or, unknown or compressed, maxPictureBytes) as it begins to arrive; one
    // that does not fit waits, paused where it is, first come first served, and one larger than
    // all of it is refused. Room for four bodies at the cap, or many ordinary ones.
    std::size_t pictureBodyMemory = std::size_t{64} << 20;

    std::chrono::milliseconds connectTimeout{10'000};
    // A transfer slower than this many bytes a second for `lowSpeedTime` is given up, so a
    // server that sends a byte now and then cannot keep a request open.
    long lowSpeedBytesPerSecond = 256;
    std::chrono::seconds lowSpeedTime{20};
    // Every request ends by its deadline, counted from when it was sent, redirects included;
    // model bundles are large and show their progress, so theirs is longer.
    std::chrono::milliseconds requestTimeout{60'000};
    std::chrono::milliseconds bundleTimeout{600'000};
    int maxRedirects = 5;
    long maxConnectionsPerHost = 8;
    // The longest the network thread sleeps when no socket, timer or request of ours calls for
    // it; nothing should depend on it (a test sets it long to show that nothing does).
    std::chrono::milliseconds idleWait{1'000};
    std::string userAgent = "Velmoro/0.1";
};

class CurlHttpClient final : public HttpClient, public FrameSystem {
public:
    // Installs itself in `engine` as the HttpClient service and a Services-phase system; the
    // engine must outlive it. Requests still running when it goes never complete.
    explicit CurlHttpClient(Engine& engine, HttpOptions options = {});
    ~CurlHttpClient() override;

    void RunPhase(FramePhase phase, Engine& engine) override;
    bool SameOrigin(std::string_view a, std::string_view b) const override;
    void ForgetBundle(std::string_view url) override;

    const HttpOptions& options() const;
    // Requests under way: transfers, cache look-ups and pictures being decoded.
    std::size_t inFlight() const;

    // The room of picture bodies as it stands (HttpOptions::pictureBodyMemory): what bodies hold
    // now, the most they ever held together, and how many are paused waiting for room.
    struct PictureBodyUse {
        std::size_t budget = 0;
        std::size_t held = 0;
        std::size_t peak = 0;
        int waiting = 0;
    };
    PictureBodyUse pictureBodyMemory() const;

protected:
    void Submit(const WebRequestPtr& request) override;

private:
    struct Impl;
    Engine& engine_;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmoro
