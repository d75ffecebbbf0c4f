#pragma once

// The HTTP client service: makes the app's web requests (see WebRequest.h). A backend
// implements Submit and publishes what its network work found through the protected helpers,
// in the Services phase of the frame. Installed as engine.services().Get<HttpClient>().

#include "WebRequest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmoro {

class HttpClient {
public:
    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    WebRequestPtr Get(std::string url);
    // A POST of a URL-encoded form (an empty form sends an empty body).
    WebRequestPtr PostForm(std::string url, WebForm form);
    // A GET whose answer is decoded into a texture (PNG or JPEG) with readable pixels; a large
    // picture comes out at about `fit` (see PictureFit).
    WebRequestPtr GetTexture(std::string url, PictureFit fit = {});
    // A GET of a model bundle, cached on disk under the address and `version`: a later order of
    // the same address and version is served from the cache without touching the network.
    // A non-zero `crc` is the CRC-32 the bytes must have.
    WebRequestPtr GetBundle(std::string url, std::uint32_t version, std::uint32_t crc = 0);
    // Drops every cached version of the bundle at `url`: one that arrived whole but could not be
    // used, so that the next order downloads it again instead of failing the same way. Orders
    // sent after this call never get the dropped copy. A client without a cache has none to drop.
    virtual void ForgetBundle([[maybe_unused]] std::string_view url) {}

    // True when both are web addresses of one origin (scheme, host and port) as this client
    // reads them: the test by which it lets credentials follow a redirect, and by which the app
    // decides where its bearer token may go. False when either is no address.
    virtual bool SameOrigin(std::string_view a, std::string_view b) const = 0;

protected:
    friend class WebRequest;

    // Takes over a request just sent, on the main thread. Nothing about it may change before
    // the next Services phase.
    virtual void Submit(const WebRequestPtr& request) = 0;

    // For backends, on the main thread in the Services phase.
    static void MarkSendDone(WebRequest& request) { request.sendDone_ = true; }
    static void PublishProgress(WebRequest& request, float progress);
    static void Complete(WebRequest& request, WebResponse response);

    // Requests sent after this fail at once as connection errors. A backend calls it first
    // thing in its destructor.
    void Shutdown() { self_.reset(); }

private:
    WebRequestPtr Make(WebOrder order);
    std::shared_ptr<HttpClient*> self_; // requests hold it weakly
};

} // namespace velmoro
