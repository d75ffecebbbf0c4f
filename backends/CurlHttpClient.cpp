#include "CurlHttpClient.h"

#include "BundleCache.h"
#include "WebAddress.h"
#include "platform/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <strings.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmoro {

namespace {

// Must run before the first curl handle is made. The flag is shared by the whole process, so a
// second client does not initialise curl again.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer;

// The memory of picture bodies, from the first byte of one until its decoding has ended (or it
// failed, or was dropped), so that bodies waiting for a decoder cannot pile up past a bound
// however many arrive at once. A body takes room as its first bytes arrive: its Content-Length,
// or the cap when the length is unknown or counts encoded bytes. One that does not fit is
// paused where it is (its connection kept, nothing more read), first come first served, and
// goes on when bodies before it have been decoded; one that could never fit is refused.
//
// `held` and `peak` are shared with the decoder's threads, which give room back; `waiting` is
// the network thread's, read by others for the figures. All under `mutex`.
struct BodyRoom {
    std::mutex mutex;
    std::size_t budget = 0;
    std::size_t held = 0;
    std::size_t peak = 0;
    std::deque<Transfer*> waiting; // paused for room, in the order they asked
    std::function<void()> wake; // wakes the network thread; cleared before it is gone

    bool TryTake(std::size_t bytes)
    {
        std::lock_guard lock(mutex);
        if (held + bytes > budget)
            return false;
        held += bytes;
        peak = std::max(peak, held);
        return true;
    }
    void GiveBack(std::size_t bytes)
    {
        if (bytes == 0)
            return;
        std::lock_guard lock(mutex);
        held -= bytes;
        if (!waiting.empty() && wake)
            wake();
    }
};

// Room a body holds, given back when the last owner lets go: the transfer while the body
// arrives, then the decode that reads it.
struct BodyHold {
    BodyRoom* room = nullptr;
    std::size_t bytes = 0;
    BodyHold(BodyRoom* r, std::size_t b) : room(r), bytes(b) {}
    BodyHold(const BodyHold&) = delete;
    BodyHold& operator=(const BodyHold&) = delete;
    ~BodyHold() { room->GiveBack(bytes); }
};

// One request as the network thread works on it. Owned by the network thread from the moment
// it is taken out of the incoming queue.
struct Transfer {
    std::uint64_t id = 0;
    WebOrder order;
    // Where the transfer goes now. A redirect changes this but leaves order.url alone, so a bundle
    // is cached under the address that was asked for.
    WebAddress address;
    int redirects = 0;
    std::chrono::steady_clock::time_point deadline; // for the request as a whole, redirects included

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // curl reads the form straight from this string without copying it, so it must stay unchanged
    // while the transfer runs.
    std::string postBody;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::string body;
    // Most body bytes accepted, set in Start by the kind of download.
    std::size_t cap = 0;
    bool tooLarge = false;
    float progress = 0.0f;
    // Set by OnProgress and cleared by Run once the new value is picked up, so an unchanged
    // transfer costs no lock.
    bool progressChanged = false;

    // Pictures only: the room their body takes (null until its first bytes), and what it asks
    // for while it waits.
    BodyRoom* room = nullptr;
    std::shared_ptr<BodyHold> hold;
    std::size_t roomWanted = 0;
    bool paused = false;
    bool encoded = false; // a Content-Encoding: its Content-Length is not the body's
    bool noRoom = false; // more than the whole budget

    Transfer() = default;
    // curl keeps raw pointers to this object and to its error buffer, so it must stay at one
    // address. That is why it is not copied and travels between containers inside a unique_ptr.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { Release(); }

    void Release()
    {
        if (paused) {
            std::lock_guard lock(room->mutex);
            std::erase(room->waiting, this);
        }
        paused = false;
        hold.reset();
        if (easy)
            curl_easy_cleanup(easy);
        easy = nullptr;
        if (headers)
            curl_slist_free_all(headers);
        headers = nullptr;
    }
};

enum class Room { Go, Wait, Refuse };

// Whether a picture's body may grow to `needed` bytes now. Called on the network thread, from
// the body callback and when room has been given back.
Room TakeRoom(Transfer& transfer, std::size_t needed)
{
    BodyRoom& room = *transfer.room;
    const std::size_t budget = room.budget; // set before the network thread starts, never changed
    const std::size_t held = transfer.hold ? transfer.hold->bytes : 0;
    if (needed <= held)
        return Room::Go;
    if (transfer.roomWanted < needed) {
        curl_off_t length = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const bool known = !transfer.hold && length >= 0 && !transfer.encoded;
        transfer.roomWanted =
            std::max(needed, known ? std::min(static_cast<std::size_t>(length), transfer.cap) : transfer.cap);
        if (known && transfer.roomWanted > budget) {
            transfer.noRoom = true; // said by its length: refused before the rest arrives
            return Room::Refuse;
        }
    }
    if (needed > budget) {
        transfer.noRoom = true;
        return Room::Refuse;
    }
    // A body of unknown length may still fit in the whole budget.
    transfer.roomWanted = std::min(transfer.roomWanted, budget);
    bool first = false;
    {
        std::lock_guard lock(room.mutex);
        first = room.waiting.empty() || room.waiting.front() == &transfer;
    }
    if (!first || !room.TryTake(transfer.roomWanted - held))
        return Room::Wait;
    if (transfer.hold)
        transfer.hold->bytes = transfer.roomWanted; // the transfer alone holds it yet
    else
        transfer.hold = std::make_shared<BodyHold>(&room, transfer.roomWanted);
    return Room::Go;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->cap) {
        transfer->tooLarge = true;
        return 0; // makes curl stop with a write error
    }
    if (transfer->room) {
        switch (TakeRoom(*transfer, transfer->body.size() + bytes)) {
        case Room::Go: break;
        case Room::Refuse: return 0;
        case Room::Wait: {
            std::lock_guard lock(transfer->room->mutex);
            if (!transfer->paused)
                transfer->room->waiting.push_back(transfer);
            transfer->paused = true;
            return CURL_WRITEFUNC_PAUSE; // curl keeps these bytes and hands them over again
        }
        }
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// Notes an encoded body, whose Content-Length counts the bytes before curl decodes them.
size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    static constexpr char kName[] = "content-encoding:";
    if (bytes > sizeof kName - 1 && strncasecmp(data, kName, sizeof kName - 1) == 0) {
        std::string_view value(data + sizeof kName - 1, bytes - (sizeof kName - 1));
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        if (!value.empty() && strncasecmp(value.data(), "identity", value.size()) != 0)
            transfer->encoded = true;
    }
    return bytes;
}

// Runs inside curl_multi_perform, so it only notes the value on the transfer; Run copies it out
// under the lock later. A total of 0 means the length is not known, and then no progress is
// reported. Returning 0 lets the transfer go on.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (total > 0) {
        const float progress =
            std::min(1.0f, static_cast<float>(static_cast<double>(now) / static_cast<double>(total)));
        if (progress != transfer->progress) {
            transfer->progress = progress;
            transfer->progressChanged = true;
        }
    }
    return 0;
}

std::string MethodName(WebRequestMethod method) { return method == WebRequestMethod::Post ? "POST" : "GET"; }

// Other 3xx codes, such as 304, are not redirects here and are handled as ordinary answers.
bool IsRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

struct CurlHttpClient::Impl {
    // Must stay declared before the cache and the decoder: their initialisers read it after the
    // constructor argument has been moved from.
    HttpOptions options;
    BundleCache cache;

    // Main thread only.
    std::uint64_t nextId = 1;
    // Weak pointers, so this map does not keep a request alive. An expired entry is how RunPhase
    // learns that the caller let go.
    std::unordered_map<std::uint64_t, std::weak_ptr<WebRequest>> live; // sent, not yet complete
    std::vector<std::uint64_t> sentSinceLastPhase;
    std::vector<std::pair<std::uint64_t, WebResponse>> refused; // failed before any network work

    // Shared with the network thread, under `mutex`.
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> incoming;
    // Ids whose requests were dropped. An id may be here although its transfer has already
    // finished; Run skips those.
    std::vector<std::uint64_t> cancelled;
    std::vector<std::string> forgotten; // bundle addresses to drop from the cache
    std::unordered_map<std::uint64_t, float> progress;
    std::vector<std::pair<std::uint64_t, WebResponse>> completed;
    // Pictures being decoded, each with the flag that tells its decoder the request was dropped.
    std::unordered_map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> decoding;
    // Requests given to the network thread and not yet answered or dropped. Submit adds one, and
    // exactly one Publish or Drop takes it away again; refused requests are not counted.
    std::size_t working = 0;
    bool stopping = false;

    // Network thread only (created and destroyed by the owner around the thread's life).
    CURLM* multi = nullptr;
    // Transfers that have a configured easy handle in the multi handle. A picture leaves this map
    // when its decoding begins.
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active;
    std::thread thread;

    // The room of picture bodies; bodies held by decodes give theirs back as they end.
    BodyRoom room;

    // Pictures decode on threads of their own. Declared last: it goes first, waiting for the
    // decodes under way, whose answers are published into the members above.
    PictureDecoder decoder;

    explicit Impl(HttpOptions opts)
        : options(std::move(opts)),
          cache(options.bundleCacheDir.empty() ? Paths::CacheDir() / "bundles" : options.bundleCacheDir,
                options.maxBundleCacheBytes),
          decoder(options.pictureLimits,
                  options.pictureDecodeThreads > 0 ? options.pictureDecodeThreads : PictureDecoder::DefaultThreads(),
                  options.pictureDecodeMemory)
    {
        room.budget = options.pictureBodyMemory;
    }

    void Run();
    void Start(std::unique_ptr<Transfer> transfer);
    Result<void> Configure(Transfer& transfer);
    void Finished(Transfer& transfer, CURLcode code);
    // Sets the transfer going again at `location`; fails (a connection error) where our rules
    // refuse the redirect.
    Result<void> FollowRedirect(Transfer& transfer, const char* location, long status);
    WebResponse Succeeded(Transfer& transfer, long status);
    // Hands the picture's body to the decoder, which publishes the answer.
    void DecodePicture(Transfer& transfer, long status);
    // Sets going again, first come first served, the picture bodies paused for room that fit now.
    void ResumeWaiting();
    void Publish(std::uint64_t id, WebResponse response);
    void Drop(std::uint64_t id);
};

CurlHttpClient::CurlHttpClient(Engine& engine, HttpOptions options)
    : engine_(engine),
      impl_(std::make_unique<Impl>(std::move(options)))
{
    InitCurlOnce();
    impl_->multi = curl_multi_init();
    curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, impl_->options.maxConnectionsPerHost);
    impl_->room.wake = [multi = impl_->multi] { curl_multi_wakeup(multi); };
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
    engine_.services().Set<HttpClient>(this);
    engine_.AddSystem(FramePhase::Services, *this);
}

CurlHttpClient::~CurlHttpClient()
{
    Shutdown();
    engine_.RemoveSystem(*this);
    if (engine_.services().TryGet<HttpClient>() == this)
        engine_.services().Set<HttpClient>(nullptr);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        // Nobody is left to take the pictures under way: their decoders stop where they are, so
        // closing the app does not wait for a picture nobody will see.
        for (auto& [id, dropped] : impl_->decoding)
            dropped->store(true);
    }
    curl_multi_wakeup(impl_->multi);
    impl_->thread.join();
    {
        // Decodes still queued give their room back as the decoder goes, after the multi handle.
        std::lock_guard lock(impl_->room.mutex);
        impl_->room.wake = nullptr;
    }
    for (auto& [id, transfer] : impl_->active)
        curl_multi_remove_handle(impl_->multi, transfer->easy);
    impl_->active.clear();
    curl_multi_cleanup(impl_->multi);
}

const HttpOptions& CurlHttpClient::options() const { return impl_->options; }

CurlHttpClient::PictureBodyUse CurlHttpClient::pictureBodyMemory() const
{
    std::lock_guard lock(impl_->room.mutex);
    return {impl_->room.budget, impl_->room.held, impl_->room.peak, static_cast<int>(impl_->room.waiting.size())};
}

std::size_t CurlHttpClient::inFlight() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->working;
}

void CurlHttpClient::Submit(const WebRequestPtr& request)
{
    Impl& impl = *impl_;
    const std::uint64_t id = impl.nextId++;
    impl.sentSinceLastPhase.push_back(id);
    impl.live.emplace(id, request);

    // A refused address is not completed on the spot: its answer waits for the next RunPhase, so a
    // caller never sees its request change during the call that sent it.
    Result<WebAddress> address = WebAddress::ParseForRequest(request->url());
    if (!address) {
        Log::Error("http: ", MethodName(request->order().method), " refused: ", address.error());
        WebResponse response;
        response.result = WebRequestResult::ConnectionError;
        response.error = address.error();
        response.refused = true;
        impl.refused.emplace_back(id, std::move(response));
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    transfer->order = request->order();
    transfer->address = std::move(address).value();
    {
        // The count rises under the same lock that makes the transfer visible, so the network
        // thread cannot count it down first.
        std::lock_guard lock(impl.mutex);
        impl.incoming.push_back(std::move(transfer));
        ++impl.working;
    }
    curl_multi_wakeup(impl.multi);
}

void CurlHttpClient::ForgetBundle(std::string_view url)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->forgotten.emplace_back(url);
    }
    curl_multi_wakeup(impl_->multi);
}

// Two addresses that fail to parse are not the same origin, even if their text is equal; neither
// are addresses that are not web addresses or have no host.
bool CurlHttpClient::SameOrigin(std::string_view a, std::string_view b) const
{
    Result<WebAddress> first = WebAddress::Parse(a);
    Result<WebAddress> second = WebAddress::Parse(b);
    return first.ok() && second.ok() && first.value().isWeb() && !first.value().host().empty() &&
        first.value().SameOrigin(second.value());
}

void CurlHttpClient::RunPhase(FramePhase phase, Engine&)
{
    if (phase != FramePhase::Services)
        return;
    Impl& impl = *impl_;
    // Gives null for an id that is already completed and for a request nobody holds, so late
    // progress and answers are simply skipped.
    auto find = [&](std::uint64_t id) -> WebRequestPtr {
        auto it = impl.live.find(id);
        return it == impl.live.end() ? nullptr : it->second.lock();
    };

    // Comes before completion, so even a request refused at once is marked as sent before it is
    // completed.
    for (std::uint64_t id : impl.sentSinceLastPhase) {
        if (WebRequestPtr request = find(id))
            MarkSendDone(*request);
    }
    impl.sentSinceLastPhase.clear();

    std::unordered_map<std::uint64_t, float> progress;
    // Answers are gathered in a local list. A request sent and refused while these complete goes
    // into the emptied member and waits for the next phase.
    std::vector<std::pair<std::uint64_t, WebResponse>> completed = std::move(impl.refused);
    impl.refused.clear();
    {
        // Held only to move the data out. Complete runs without the lock, since a Submit made from
        // there would take the same mutex and deadlock.
        std::lock_guard lock(impl.mutex);
        progress.swap(impl.progress);
        for (auto& entry : impl.completed)
            completed.push_back(std::move(entry));
        impl.completed.clear();
    }
    for (const auto& [id, value] : progress) {
        if (WebRequestPtr request = find(id))
            PublishProgress(*request, value);
    }
    for (auto& [id, response] : completed) {
        if (WebRequestPtr request = find(id))
            Complete(*request, std::move(response));
        // Erased whether or not the request still exists; otherwise an answered request would be
        // taken for an abandoned one below.
        impl.live.erase(id);
    }

    // Requests nobody holds any more: stop their transfers.
    std::vector<std::uint64_t> abandoned;
    for (auto it = impl.live.begin(); it != impl.live.end();) {
        if (it->second.expired()) {
            abandoned.push_back(it->first);
            it = impl.live.erase(it);
        } else {
            ++it;
        }
    }
    if (!abandoned.empty()) {
        {
            // The cancel list and the decode flags change under one lock. DecodePicture checks the
            // list and registers its flag under the same lock, so a drop at that moment is seen by
            // one side or the other.
            std::lock_guard lock(impl.mutex);
            impl.cancelled.insert(impl.cancelled.end(), abandoned.begin(), abandoned.end());
            for (std::uint64_t id : abandoned)
                if (auto it = impl.decoding.find(id); it != impl.decoding.end())
                    it->second->store(true);
        }
        curl_multi_wakeup(impl.multi);
    }
}

// ---------------------------------------------------------------- the network thread

void CurlHttpClient::Impl::Run()
{
    cache.Trim(); // the limit may have been lowered since the last run
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> fresh;
        std::vector<std::uint64_t> cancels;
        std::vector<std::string> forgets;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            fresh.swap(incoming);
            cancels.swap(cancelled);
            forgets.swap(forgotten);
        }
        // Before any order taken with them: an order sent after the forget must not meet the copy.
        for (const std::string& url : forgets)
            cache.Erase(url);
        // Start first: a request may be abandoned before its transfer ever started.
        for (auto& transfer : fresh)
            Start(std::move(transfer));
        for (std::uint64_t id : cancels) {
            auto it = active.find(id);
            if (it == active.end())
                continue; // already finished
            curl_multi_remove_handle(multi, it->second->easy);
            active.erase(it);
            Drop(id);
        }
        ResumeWaiting();

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        bool ended = false;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            ended = true;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode code = message->data.result;
            // `message` is invalid once the handle leaves the multi handle.
            curl_multi_remove_handle(multi, transfer->easy);
            Finished(*transfer, code);
        }

        std::vector<std::pair<std::uint64_t, float>> moved;
        for (auto& [id, transfer] : active) {
            if (transfer->progressChanged) {
                transfer->progressChanged = false;
                moved.emplace_back(id, transfer->progress);
            }
        }
        if (!moved.empty()) {
            std::lock_guard lock(mutex);
            for (const auto& [id, value] : moved)
                progress[id] = value;
        }
        // A transfer that ended may have freed its connection for one waiting for a slot
        // (the limit per host): libcurl hands it the slot but sets no timer for it, so polling
        // now would leave it waiting until the poll's timeout. Perform again first.
        if (ended)
            continue;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(options.idleWait.count()), nullptr);
    }
}

void CurlHttpClient::Impl::ResumeWaiting()
{
    for (;;) {
        Transfer* next = nullptr;
        {
            std::lock_guard lock(room.mutex);
            if (room.waiting.empty())
                return;
            next = room.waiting.front();
        }
        // What it asked for when it paused covers the bytes curl holds for it.
        if (TakeRoom(*next, next->roomWanted) != Room::Go)
            return;
        {
            std::lock_guard lock(room.mutex);
            room.waiting.pop_front();
        }
        next->paused = false;
        curl_easy_pause(next->easy, CURLPAUSE_CONT); // hands over the held bytes at once
    }
}

// Called from the network thread and from decoder callbacks. Erasing the progress entry keeps an
// old value from outliving the answer.
void CurlHttpClient::Impl::Publish(std::uint64_t id, WebResponse response)
{
    std::lock_guard lock(mutex);
    completed.emplace_back(id, std::move(response));
    progress.erase(id);
    --working;
}

// Ends the count for a request nobody holds any more, without leaving an answer.
void CurlHttpClient::Impl::Drop(std::uint64_t id)
{
    std::lock_guard lock(mutex);
    progress.erase(id);
    --working;
}

void CurlHttpClient::Impl::Start(std::unique_ptr<Transfer> transfer)
{
    const WebOrder& order = transfer->order;
    switch (order.download) {
    case WebDownload::Text: transfer->cap = options.maxTextBytes; break;
    case WebDownload::Texture:
        transfer->cap = options.maxPictureBytes;
        transfer->room = &room;
        break;
    case WebDownload::Bundle: transfer->cap = options.maxBundleBytes; break;
    }
    transfer->deadline = std::chrono::steady_clock::now() +
        (order.download == WebDownload::Bundle ? options.bundleTimeout : options.requestTimeout);

    if (order.download == WebDownload::Bundle) {
        if (auto cached = cache.Load(order.url, order.bundleVersion)) {
            const bool intact =
                order.bundleCrc == 0 || BundleCache::Crc32(cached->data(), cached->size()) == order.bundleCrc;
            if (intact) {
                WebResponse response;
                response.result = WebRequestResult::Success;
                response.responseCode = 200;
                response.bundle = std::make_shared<const std::vector<std::uint8_t>>(std::move(*cached));
                Publish(transfer->id, std::move(response));
                return;
            }
            cache.Erase(order.url); // damaged: fetch it again
        }
    }

    if (Result<void> configured = Configure(*transfer); !configured) {
        WebResponse response;
        response.result = WebRequestResult::ConnectionError;
        response.error = configured.error();
        Publish(transfer->id, std::move(response));
        return;
    }
    Transfer* raw = transfer.get();
    active.emplace(raw->id, std::move(transfer));
    curl_multi_add_handle(multi, raw->easy);
}

Result<void> CurlHttpClient::Impl::Configure(Transfer& transfer)
{
    transfer.Release();
    transfer.body.clear();
    transfer.tooLarge = false;
    transfer.roomWanted = 0;
    transfer.encoded = false;
    transfer.noRoom = false;
    CURL* easy = curl_easy_init();
    if (!easy)
        return Error{"the request could not be set up"};
    transfer.easy = easy;
    const WebOrder& order = transfer.order;

    curl_easy_setopt(easy, CURLOPT_URL, transfer.address.url().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // followed by hand, under our rules
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!options.caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeout.count());
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.lowSpeedTime.count());
    // What is left of the request's time: a redirect does not start the clock again.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, left.count())));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.cap));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""); // whatever curl can decode; caps count decoded bytes
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

    for (const auto& [name, value] : order.headers) {
        // "Name:" alone would make curl drop the header; "Name;" sends it empty.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(transfer.headers, line.c_str());
        if (!grown)
            return Error{"the request could not be set up"};
        transfer.headers = grown;
    }
    if (transfer.headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);

    if (order.method == WebRequestMethod::Post) {
        transfer.postBody.clear();
        for (const auto& [name, value] : order.form) {
            char* key = curl_easy_escape(easy, name.data(), static_cast<int>(name.size()));
            char* text = curl_easy_escape(easy, value.data(), static_cast<int>(value.size()));
            if (!transfer.postBody.empty())
                transfer.postBody += '&';
            transfer.postBody += key ? key : "";
            transfer.postBody += '=';
            transfer.postBody += text ? text : "";
            curl_free(key);
            curl_free(text);
        }
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.postBody.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.postBody.c_str());
    }
    return {};
}

void CurlHttpClient::Impl::Finished(Transfer& transfer, CURLcode code)
{
    const std::uint64_t id = transfer.id;
    WebResponse response;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    response.responseCode = static_cast<int>(status);

    if (code == CURLE_OK) {
        char* location = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location);
        if (IsRedirect(status) && location) {
            Result<void> followed = FollowRedirect(transfer, location, status);
            if (followed)
                return; // the transfer goes on under its new address
            response.result = WebRequestResult::ConnectionError;
            response.error = followed.error();
        } else if (status >= 400) {
            response.result = WebRequestResult::ProtocolError;
            response.error = "the service answered with HTTP status " + std::to_string(status);
            response.text = std::move(transfer.body);
        } else if (transfer.order.download == WebDownload::Texture) {
            DecodePicture(transfer, status);
            active.erase(id);
            return;
        } else {
            response = Succeeded(transfer, status);
        }
    } else if (transfer.noRoom) {
        response.result = WebRequestResult::DataProcessingError;
        response.error = "the picture is larger than the " + std::to_string(room.budget) +
            " bytes set aside for pictures waiting to be decoded";
    } else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.result = WebRequestResult::DataProcessingError;
        response.error = "the answer is larger than the limit of " + std::to_string(transfer.cap) + " bytes";
    } else {
        response.result = WebRequestResult::ConnectionError;
        response.error = curl_easy_strerror(code);
        if (transfer.errorBuffer[0] != '\0')
            response.error += std::string(": ") + transfer.errorBuffer;
    }
    if (response.result != WebRequestResult::Success)
        Log::Info("http: ", MethodName(transfer.order.method), " ", transfer.address.ForLog(),
                  " failed: ", response.error);
    active.erase(id); // destroys `transfer`
    Publish(id, std::move(response));
}

Result<void> CurlHttpClient::Impl::FollowRedirect(Transfer& transfer, const char* location, long status)
{
    // With a limit of 5, the fifth redirect is followed and the sixth is refused.
    if (++transfer.redirects > options.maxRedirects)
        return Error{"more than " + std::to_string(options.maxRedirects) + " redirects"};
    // `location` is memory of the current easy handle, which Configure frees, so it has to be
    // parsed before that.
    Result<WebAddress> next = WebAddress::ParseForRequest(location);
    if (!next)
        return Error{"redirect refused: " + next.error()};
    if (!next.value().SameOrigin(transfer.address)) {
        // A form (a log-in's e-mail and password) is for the origin it was written for: it never
        // goes to another, whatever the status would make of it.
        if (transfer.order.method == WebRequestMethod::Post)
            return Error{"redirect refused: a form is not sent on to another origin"};
        // Credentials are for the origin they were set for.
        std::erase_if(transfer.order.headers, [](const auto& header) {
            return strcasecmp(header.first.c_str(), "Authorization") == 0 ||
                strcasecmp(header.first.c_str(), "Cookie") == 0;
        });
    }
    // Only a redirect within the same origin gets here as a POST. A 307 or 308 sends the same form
    // again; the others go on as a GET without it.
    if (transfer.order.method == WebRequestMethod::Post && status != 307 && status != 308) {
        transfer.order.method = WebRequestMethod::Get; // as browsers do for 301, 302 and 303
        transfer.order.form.clear();
    }
    transfer.address = std::move(next).value();
    if (!Configure(transfer))
        return Error{"the redirected request could not be set up"};
    // Run performs again before it polls whenever a transfer has ended, so this new hop starts
    // without delay.
    curl_multi_add_handle(multi, transfer.easy);
    return {};
}

WebResponse CurlHttpClient::Impl::Succeeded(Transfer& transfer, long status)
{
    WebResponse response;
    response.responseCode = static_cast<int>(status);
    // A view into the transfer's body, not a copy; it is of no use once the body is moved out.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(transfer.body.data()), transfer.body.size());
    switch (transfer.order.download) {
    case WebDownload::Text:
        response.result = WebRequestResult::Success;
        response.text = std::move(transfer.body);
        break;
    case WebDownload::Texture: break; // see DecodePicture
    case WebDownload::Bundle: {
        const WebOrder& order = transfer.order;
        // Checked before storing, so a bundle with the wrong checksum never enters the cache.
        if (order.bundleCrc != 0 && BundleCache::Crc32(bytes.data(), bytes.size()) != order.bundleCrc) {
            response.result = WebRequestResult::DataProcessingError;
            response.error = "the model bundle does not have the expected checksum";
            break;
        }
        auto bundle = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
        // The bundle is good either way; a cache that cannot keep it costs a download next time.
        if (Result<void> cached = cache.Store(order.url, order.bundleVersion, *bundle); !cached)
            Log::Error("bundle cache: ", cached.error());
        response.result = WebRequestResult::Success;
        response.bundle = std::move(bundle);
        break;
    }
    }
    return response;
}

void CurlHttpClient::Impl::DecodePicture(Transfer& transfer, long status)
{
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex);
        // Dropped while its body was on its way here: the network thread has not seen that yet.
        dropped->store(std::find(cancelled.begin(), cancelled.end(), transfer.id) != cancelled.end());
        decoding.emplace(transfer.id, dropped);
    }
    // The body keeps its room until its answer is handed on (the decoder has let go of the body
    // by then), so that pictures which waited for room are answered in the order they got it.
    auto done = [this, id = transfer.id, status, dropped, hold = std::move(transfer.hold),
                 where = transfer.address.ForLog()](Result<TexturePtr> texture) mutable {
        {
            std::lock_guard lock(mutex);
            decoding.erase(id);
        }
        if (dropped->load()) {
            Drop(id);
            hold.reset();
            return;
        }
        WebResponse response;
        response.responseCode = static_cast<int>(status);
        if (texture.ok()) {
            response.result = WebRequestResult::Success;
            response.texture = std::move(texture).value();
        } else {
            response.result = WebRequestResult::DataProcessingError;
            response.error = texture.error();
            Log::Info("http: GET ", where, " failed: ", response.error);
        }
        Publish(id, std::move(response));
        hold.reset();
    };
    decoder.Decode(std::move(transfer.body), std::move(done), transfer.order.pictureFit,
                   [dropped] { return !dropped->load(); });
}

} // namespace velmoro
