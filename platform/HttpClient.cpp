/*
 * Builds request objects from orders, hands a sent one to the backend at most once, and records
 * what the backend reports. The factory methods only fill in an order; nothing goes out until
 * SendWebRequest reaches Submit. A request holds its client weakly, so one sent after Shutdown
 * ends at once with a connection error instead of reaching a client that is gone.
 */
#include "HttpClient.h"

#include <algorithm>
#include <stdexcept>

namespace velmoro {

namespace {

// RFC 9110 token characters.
bool IsTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return extra.find(c) != std::string_view::npos;
}

} // namespace

WebRequest::WebRequest(Key, HttpClient& client, WebOrder order) : client_(client.self_), order_(std::move(order)) {}

void WebRequest::SetRequestHeader(std::string name, std::string value)
{
    if (sent_)
        throw std::logic_error("request header \"" + name + "\" set after the request was sent");
    // The empty name needs its own test because all_of is true for an empty range.
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
        throw std::invalid_argument("a request header name must be a plain HTTP token");
    // The length 3 is explicit because a plain literal would end at the NUL and leave it out of
    // the search.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw std::invalid_argument("request header \"" + name + "\" has a value with a line break or NUL");
    order_.headers.emplace_back(std::move(name), std::move(value));
}

void WebRequest::SendWebRequest()
{
    if (sent_)
        return;
    // Set before the client is looked up, so headers are frozen and a second send does nothing
    // even when this one fails.
    sent_ = true;
    std::shared_ptr<HttpClient*> client = client_.lock();
    WebRequestPtr self = self_.lock();
    if (!client || !self) {
        sendDone_ = true;
        response_.result = WebRequestResult::ConnectionError;
        response_.error = "the HTTP client has shut down";
        return;
    }
    (*client)->Submit(self);
}

HttpClient::HttpClient() : self_(std::make_shared<HttpClient*>(this)) {}

HttpClient::~HttpClient() = default;

WebRequestPtr HttpClient::Make(WebOrder order)
{
    auto request = std::make_shared<WebRequest>(WebRequest::Key(), *this, std::move(order));
    // Possible only after make_shared, since no owner exists while the constructor runs; without
    // it SendWebRequest would take its failure path.
    request->self_ = request;
    return request;
}

WebRequestPtr HttpClient::Get(std::string url)
{
    WebOrder order;
    order.url = std::move(url);
    return Make(std::move(order));
}

WebRequestPtr HttpClient::PostForm(std::string url, WebForm form)
{
    WebOrder order;
    order.method = WebRequestMethod::Post;
    order.url = std::move(url);
    order.form = std::move(form);
    return Make(std::move(order));
}

WebRequestPtr HttpClient::GetTexture(std::string url, PictureFit fit)
{
    WebOrder order;
    order.url = std::move(url);
    order.download = WebDownload::Texture;
    order.pictureFit = fit;
    return Make(std::move(order));
}

WebRequestPtr HttpClient::GetBundle(std::string url, std::uint32_t version, std::uint32_t crc)
{
    WebOrder order;
    order.url = std::move(url);
    order.download = WebDownload::Bundle;
    order.bundleVersion = version;
    order.bundleCrc = crc;
    return Make(std::move(order));
}

void HttpClient::PublishProgress(WebRequest& request, float progress)
{
    // Reports that arrive after completion are dropped; 1.2 is stored as 1.
    if (!request.isDone())
        request.progress_ = std::clamp(progress, 0.0f, 1.0f);
}

// The first completion stands. A response still marked InProgress is stored as a ConnectionError,
// and progress becomes 1 only on success; otherwise it stays at the last published value.
void HttpClient::Complete(WebRequest& request, WebResponse response)
{
    if (request.isDone())
        return;
    request.sendDone_ = true;
    if (response.result == WebRequestResult::InProgress)
        response.result = WebRequestResult::ConnectionError;
    if (response.result == WebRequestResult::Success)
        request.progress_ = 1.0f;
    request.response_ = std::move(response);
}

} // namespace velmoro
