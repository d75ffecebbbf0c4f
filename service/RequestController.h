#pragma once

// The app's one service client. It fixes how the app talks to the catalogue service (the base
// address, the endpoint paths, which headers each request carries, how queries are built, when
// a request has failed and what the user then sees), runs the start-up sequence, and runs the
// request tasks that fill the catalogue screens and the picture downloads of list items.
//
// Every request goes through SendRequest, the one place that builds, sends and waits, and that
// keeps a session alive: a request that carried the bearer token and met 401 has the session
// renewed once (by the account, through AccountSession) and is repeated once with the new token.
// Request tasks are coroutines owned by this component; their names begin with "I", and the
// operation without the "I" starts one.
//
// Failures travel one way: a request that fails for the connection hands its retry to
// ShowRetryPopUp, which keeps every retry not yet run and shows the pop-up with "Try again";
// one tap repeats each kept request once, whatever its family, so the whole app comes back when
// the service does. A picture that can never load (an error status, data that is no picture, an
// address refused before any network work) asks for no retry: its item shows "no picture".
// The pop-up's words say what failed (PopUpTexts.h), and it has a close control: closing it
// keeps the failed requests for the next "Try again", and a request that fills a page is also
// repeated the next time that page is opened.
//
// The watch asked for has an identity as well: a watch asked for by id (a home card, a link)
// is dropped, and its request cancelled, once another watch is asked for or shown. The model
// download of the watch page is the page's own: showing another watch or leaving the page stops
// it, and neither a model nor a retry of its download reaches a page that shows another watch.
//
// The watches list on screen has an identity: every first page asked for starts a new one, and
// leaving the list ends it. An answer, or a retry, for a list that is no longer the one on
// screen is dropped, and its request cancelled.
//
// A received page becomes items a slice a frame (kItemsPerSlice items, or kSliceBudget of main-
// thread time, whichever comes first), so frames, taps and signals go on while a long page is
// built, and a page holds at most kMaxItemsPerPage items. A page's loaders, placeholders and
// paging marks go when its last slice is built; a watches page whose list is left meanwhile
// stops between two slices, and nothing more of it is built.

#include "platform/Action.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Task.h"
#include "platform/WebRequest.h"
#include "service/CatalogueRecords.h"
#include "service/RequestOrders.h"
#include "service/SlicedBuilding.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmoro {

class AccountSession;
class CatalogueScreens;
class HttpClient;
class MessagePopUp;
class ModelViewer;
class SceneObject;

// Query parameters: keys unique, enumerated in insertion order.
class QueryParameters {
public:
    void Add(std::string key, std::string value);
    bool Contains(std::string_view key) const;
    std::size_t size() const { return pairs_.size(); }
    const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

// Which of the service's two request headers a request carries.
enum class RequestHeaders { None, AuthorizationAndAccept };

// Why a request brought nothing usable, as the pop-up tells it (PopUpTexts.h).
enum class RequestFailure {
    NoNetwork, // the machine has no network at all
    ShopUnreachable, // no answer, or the shop says it is failing (5xx, 408, 429)
    ShopFault, // an answer that cannot be used: unreadable, or an error status for what was asked
};

struct RequestSpec {
    WebRequestMethod method = WebRequestMethod::Get;
    std::string url;
    RequestHeaders headers = RequestHeaders::None;
    WebDownload download = WebDownload::Text;
    WebForm form;
    PictureFit pictureFit; // textures: the size the picture is shown at

    static RequestSpec Get(std::string address, RequestHeaders headers, WebDownload download = WebDownload::Text)
    {
        RequestSpec spec;
        spec.url = std::move(address);
        spec.headers = headers;
        spec.download = download;
        return spec;
    }
};

class RequestController final : public Component {
public:
    // The instance slot, set when the scene is loaded.
    static inline Ref<RequestController> instance;

    // The cap on a received page and the slice of building a frame (SlicedBuilding.h).
    static constexpr std::size_t kMaxItemsPerPage = kMaxItemsPerAnswer;
    static constexpr std::size_t kItemsPerSlice = velmoro::kItemsPerSlice;
    static constexpr std::chrono::microseconds kSliceBudget = velmoro::kSliceBudget;

    // Scheme and host (and port) of the service, without a trailing "/".
    std::string ip;

    // Endpoint addresses: the base address followed by a fixed path, set at creation.
    std::string RecomendationsUrl;
    std::string CategoriesUrl;
    std::string ShopUrl;
    std::string BrandUrl;
    std::string WatchesUrl;
    std::string FavoritesUrl;
    std::string OrdersUrl;
    std::string UserDataUrl;
    std::string registrationUrl;
    std::string loginUrl;
    std::string refreshTokenUrl;

    std::int32_t categoriesNextPageId = 0;
    std::int32_t shopsNextPageId = 0;
    std::int32_t brandsNextPageId = 0;
    std::optional<Watches> watches; // the last watches page applied: its paging (its rows took its records)
    std::optional<Watch> ARWatch; // the watch on its page and in the viewer
    WatchesType WatchesPreviousSearchType = WatchesType::none;
    std::string WatchesPreviousSearchText; // the search of the list on screen; empty: none
    Ref<SceneObject> loader; // the home feed's loading indicator (weak)
    // The download slot: the running model download, or an empty handle. At most one runs.
    TaskHandle modelDownloader;
    std::int32_t relation_id = 0;
    Ref<AccountSession> session; // renews a lapsed session (weak); none: a 401 stands
    // What the requests show, handed in by the scene (weak); none: nothing is shown there.
    Ref<CatalogueScreens> screens; // the pages, items and progress the requests fill
    Ref<MessagePopUp> popUp; // the retry pop-up and the messages
    Ref<ModelViewer> viewer; // takes the downloaded model

    // The scene makes it with the installed ServiceAddress (ServiceUrlOf); without an address,
    // the build's.
    RequestController();
    explicit RequestController(std::string serviceAddress);

    // Conventions.
    static std::string ChangeUrlDueParams(const std::string& initialUrl, QueryParameters& parameters,
                                          const std::string& locale);
    std::string ChangeUrlDueParams(const std::string& initialUrl, QueryParameters& parameters) const;
    static QueryParameters MakeParametersDueWatchesType(std::int32_t id, WatchesType watchesType);
    // The query of a watches list: its search, or else its relation filter, then its page.
    static QueryParameters MakeWatchesParameters(const WatchesController& watchesOrder);
    // Percent-encodes a query value that came from the user, so that no character of it can
    // end the value or start another pair.
    static std::string EncodeQueryValue(std::string_view value);
    static bool CheckIsRequestFaild(const WebRequest& request);
    bool CheckInternetConnection(Action extAction);

    // Builds, sends and waits for one request: `WebRequestPtr request = co_await SendRequest(spec)`
    // gives the request once it is done or has failed, after one renewal of the session and one
    // repeat on 401. With `stillWanted`, the wait also ends once that turns false, and the
    // caller then drops the request, which cancels it. The task holds this controller weakly:
    // it may run in another controller's task.
    Task<WebRequestPtr> SendRequest(RequestSpec spec, std::function<bool()> stillWanted = {});

    // The retry pop-up of every request that failed, of any family: keeps `retry` with the
    // retries not yet run and shows the pop-up, whose "Try again" runs each kept retry once,
    // oldest first. A retry tests for itself whether it is still wanted. Its words follow `why`
    // (without a network, always the no-network words); `page`, where given, is what the request
    // fills: once the shopper has closed the pop-up, the retry also runs when that page is next
    // opened (shown after it was hidden). Without a reason, the shop is taken as not answering.
    void ShowRetryPopUp(Action retry);
    void ShowRetryPopUp(Action retry, RequestFailure why, Ref<SceneObject> page = {});
    // What the pop-up says for a request that failed (a request that succeeded but whose answer
    // could not be read is the shop's fault).
    RequestFailure FailureOf(const WebRequest& request) const;
    std::size_t pendingRetryCount() const { return pendingRetries_.size(); }
    // True once the shopper closed the retry pop-up, until a request fails again.
    bool retryPopUpClosed() const { return retryClosed_; }

    // The watches list on screen (see above). ForgetWatchesList ends it: the list was left.
    std::uint64_t CurrentWatchesList() const { return watchesList_; }
    void ForgetWatchesList() { ++watchesList_; }
    // The watch asked for (see above). ForgetWatchAsks drops every ask on its way: a watch is
    // shown.
    void ForgetWatchAsks()
    {
        ++watchAsk_;
        askLoader_ = {};
    }

    // Starters: each starts its task and returns at once.
    void RequestRecomendations();
    void RequestBrands(std::int32_t page, Action action);
    void RequestShops(std::int32_t page, Action action);
    void RequestCat(std::int32_t page, Action action);
    void RequestWatches(WatchesController watchesOrder);
    // `itemLoader`, where given (the tapped card's), shows while the watch is on its way; without
    // one (a link) the watch page opens at once and waits for the watch.
    void RequestWatcheById(std::string id, Ref<SceneObject> itemLoader = {});
    void ImageDownloader(ImageDownloaderProperties downloaderProperties);
    // Starts the model download of the order unless one runs already (then the order is dropped).
    // The watch page stops the running one first, so the watch it shows is the one fetched.
    void ModelDownloader(ModelDownloaderController modelDownloaderController);
    // Stops the running model download, if any: its request is cancelled, nothing is placed, and
    // a kept retry of the page's download no longer runs.
    void StopDownloadModel();
    void OpenUrl(const std::string& url);

    // Request tasks.
    Task<> IGetRecomendations();
    Task<> IGetBrands(std::int32_t page, Action action);
    Task<> IGetShops(std::int32_t page, Action action);
    Task<> IGetCat(std::int32_t page, Action action);
    Task<> IGetWatchesList(WatchesController watchesOrder);
    Task<> IRequestWatcheById(std::string id);
    Task<> IImageDownloader(ImageDownloaderProperties downloaderProperties);
    Task<> CheckInternetConnectionIenunmerator(Action extAction);
    Task<> IModelDownloader(ModelDownloaderController modelDownloaderController);

    // One page of a catalogue tab (categories, shops or brands): what differs between the three.
    template <class Page, class Item>
    struct TabPage {
        const char* what; // for the log
        const std::string* address; // the list's address field
        std::int32_t firstPage; // asked for without any query
        RequestHeaders headers;
        std::vector<Item> Page::*list;
        void (CatalogueScreens::*build)(int, const Item&, const Action&);
        void (RequestController::*retry)(std::int32_t, Action);
        std::int32_t RequestController::*nextPageId;
        bool logCount;
    };
    template <class Page, class Item>
    Task<> IGetTabPage(TabPage<Page, Item> tab, std::int32_t page, Action action);

    // The start sequence: connectivity check, the four catalogue requests, then the account's
    // branch by the stored "logged_in" flag.
    void StartSequence();

protected:
    void Awake() override;
    void Start() override;
    void Update() override;

private:
    static Task<WebRequestPtr> ISendRequest(Ref<RequestController> self, RequestSpec spec,
                                            std::function<bool()> stillWanted);
    // Builds and sends the request, with `token` as the bearer token when it goes with one.
    static WebRequestPtr Send(HttpClient& http, const RequestSpec& spec, bool withToken, const std::string& token);
    // One page of the watches list `list` (CurrentWatchesList when it was asked for).
    Task<> IGetWatchesListOf(WatchesController watchesOrder, std::uint64_t list);
    // The watch `id` as ask number `ask`, with the tapped item's loader (or none).
    Task<> IRequestWatcheByIdOf(std::string id, std::uint64_t ask, Ref<SceneObject> itemLoader);
    // The model download of the watch page's order number `order`.
    Task<> IModelDownloaderOf(ModelDownloaderController modelDownloaderController, std::uint64_t order);
    // The model cannot be shown, whatever is tried: the page says so and stays usable without it.
    void ModelUnavailable(const ModelDownloaderController& order, const std::string& why);
    void RunPendingRetries();
    void CloseRetryPopUp();
    // Runs, once the pop-up was closed, the retries whose page has been opened since.
    void RunRetriesOfOpenedPages();
    // True when a picture download's item is gone, so the order has nothing left to fill.
    static bool ItemGone(const ImageDownloaderProperties& order);
    // Puts the picture into the order's item, or, with no texture, the item's "no picture" look;
    // either way the parts that waited for it show and its loader goes.
    void PlacePicture(const ImageDownloaderProperties& order, TexturePtr texture);
    std::string AccessToken() const;
    std::string Locale() const;

    struct KeptRetry {
        Action retry;
        Ref<SceneObject> page; // what it fills (weak); none: it waits for "Try again" only
        bool pageShown = false; // as last seen while the pop-up was closed
    };
    std::vector<KeptRetry> pendingRetries_; // oldest first
    RequestFailure lastFailure_ = RequestFailure::ShopUnreachable;
    bool retryClosed_ = false;
    std::uint64_t watchesList_ = 0;
    std::uint64_t watchAsk_ = 0;
    Ref<SceneObject> askLoader_; // the loader the last ask shows (weak); none once it ended
    std::uint64_t modelOrder_ = 0;
};

} // namespace velmoro
