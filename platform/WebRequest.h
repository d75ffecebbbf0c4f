#pragma once

// One web request, as the app's request tasks hold it:
//
//     auto request = http.Get(url);
//     request->SetRequestHeader("Accept", "application/json");
//     request->SendWebRequest();
//     co_await WaitUntil([&] { return request->isDone(); });
//     if (request->result() == WebRequestResult::Success) ... request->text() ...
//
// Requests are made by the HttpClient service and held by std::shared_ptr. The network works on
// its own thread, but everything a request reports (sent, progress, done, the result and the
// body) changes only in the Services phase of a frame, on the main thread, so a task that looks
// at it twice within one frame sees the same thing.
//
// Dropping the last reference to a request that is still running abandons it: the transfer is
// cancelled and nothing is reported. Keep the request in the task's locals while waiting.

#include "Texture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmoro {

class HttpClient;

enum class WebRequestResult {
    InProgress, // not done yet
    Success, // the service answered with a status below 400
    ConnectionError, // no answer: refused, unreachable, timed out, cut short, address refused
    ProtocolError, // the service answered with an HTTP error status (whatever the body)
    DataProcessingError, // an answer arrived but could not be used (too large, no picture, ...)
};

enum class WebRequestMethod { Get, Post };

// What the body of the answer becomes.
enum class WebDownload { Text, Texture, Bundle };

// Name and value pairs, in the order given.
using WebForm = std::vector<std::pair<std::string, std::string>>;
using WebHeaders = std::vector<std::pair<std::string, std::string>>;

// The bytes of a downloaded model bundle, shared and never changed.
using BundleBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The size a picture is shown at, in screen pixels, so that a large one can be decoded smaller.
// An axis of 0 is free. Fit: the picture comes out no larger than width x height; cover: no
// smaller than needed to cover it (for a picture cropped to its frame). Either way it keeps its
// proportions and is never made larger than it is. All zero (the default): its own size.
struct PictureFit {
    int width = 0;
    int height = 0;
    bool cover = false;

    bool any() const { return width > 0 || height > 0; }
};

// What the app asked for; fixed once the request is sent.
struct WebOrder {
    WebRequestMethod method = WebRequestMethod::Get;
    std::string url;
    WebForm form; // POST only; sent URL-encoded, possibly empty
    WebHeaders headers; // in the order set
    WebDownload download = WebDownload::Text;
    std::uint32_t bundleVersion = 0; // bundles: the cache keeps one version per address
    std::uint32_t bundleCrc = 0; // bundles: CRC-32 the bytes must have; 0 checks nothing
    PictureFit pictureFit; // textures: the size it is shown at
};

// The end state of a request, filled by the HTTP backend.
struct WebResponse {
    WebRequestResult result = WebRequestResult::InProgress;
    int responseCode = 0; // the final HTTP status, 0 when no answer arrived
    std::string text; // the body of text requests, and of error statuses of any request
    std::string error; // why it failed, for a person; never holds a header value
    bool refused = false; // a connection error that is the address's fault: refused before any
        // network work (no address, another scheme, a malformed address)
    TexturePtr texture; // texture requests that succeeded
    BundleBytes bundle; // bundle requests that succeeded
};

class WebRequest {
public:
    // Only the HttpClient makes requests.
    class Key {
        friend class HttpClient;
        Key() = default;
    };
    WebRequest(Key, HttpClient& client, WebOrder order);
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const WebOrder& order() const { return order_; }
    const std::string& url() const { return order_.url; }

    // Adds a request header; headers go out in the order they were set. Throws
    // std::invalid_argument for a name that is no HTTP token or a value holding a line break or
    // NUL (the message names the header, never its value), and std::logic_error once sent.
    void SetRequestHeader(std::string name, std::string value);

    // Hands the request to the network. A second call does nothing.
    void SendWebRequest();

    // The send operation has finished: the request was handed to the network (or refused before
    // any network work). Flips in the Services phase after SendWebRequest.
    bool isSendDone() const { return sendDone_; }
    bool isDone() const { return response_.result != WebRequestResult::InProgress; }
    // 0 to 1: the share of the body received, 0 while its length is unknown, 1 on success.
    float downloadProgress() const { return progress_; }

    WebRequestResult result() const { return response_.result; }
    int responseCode() const { return response_.responseCode; }
    const std::string& text() const { return response_.text; }
    const std::string& error() const { return response_.error; }
    // The address was refused before any network work: asking again cannot help.
    bool isRefused() const { return response_.refused; }
    TexturePtr texture() const { return response_.texture; }
    BundleBytes bundleData() const { return response_.bundle; }

private:
    friend class HttpClient; // publishes progress and the end state, in the Services phase

    std::weak_ptr<HttpClient*> client_; // the client may shut down before its requests
    WebOrder order_;
    bool sent_ = false;
    bool sendDone_ = false;
    float progress_ = 0.0f;
    WebResponse response_;
    std::weak_ptr<WebRequest> self_;
};

using WebRequestPtr = std::shared_ptr<WebRequest>;

} // namespace velmoro
