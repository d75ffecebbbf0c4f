#include "RequestController.h"

#include "platform/Engine.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Need.h"
#include "platform/Reachability.h"
#include "platform/SceneObject.h"
#include "platform/StoredSettings.h"
#include "platform/SystemOpener.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "service/AccountSession.h"
#include "service/CatalogueScreens.h"
#include "service/MessagePopUp.h"
#include "service/PaginationController.h"
#include "service/PopUpTexts.h"
#include "service/ServiceAddress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

namespace velmoro {

namespace {

// One ask for a watch by id, as its retry repeats it.
struct WatchAsk {
    std::string id;
    std::uint64_t ask = 0;
    Ref<SceneObject> loader; // may be none
};

// The paths added to the address begin with a slash, so "host/" would otherwise give
// "host//api/shops". Several slashes at the end all go.
std::string WithoutTrailingSlash(std::string address)
{
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Query parameters

void QueryParameters::Add(std::string key, std::string value)
{
    // A key is kept once: adding it again replaces the value and leaves its place in the order.
    for (auto& pair : pairs_)
        if (pair.first == key) {
            pair.second = std::move(value);
            return;
        }
    pairs_.emplace_back(std::move(key), std::move(value));
}

bool QueryParameters::Contains(std::string_view key) const
{
    for (const auto& pair : pairs_)
        if (pair.first == key)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Creation and the start sequence

RequestController::RequestController() : RequestController(BuildServiceUrl()) {}

// The addresses are fixed here for the controller's life. ip also decides later which requests may
// carry the access token.
RequestController::RequestController(std::string serviceAddress) : ip(WithoutTrailingSlash(std::move(serviceAddress)))
{
    RecomendationsUrl = ip + "/api/recommendations";
    CategoriesUrl = ip + "/api/categories";
    ShopUrl = ip + "/api/shops";
    BrandUrl = ip + "/api/brands";
    WatchesUrl = ip + "/api/watches";
    FavoritesUrl = ip + "/api/user/favorites";
    OrdersUrl = ip + "/api/user/orders";
    UserDataUrl = ip + "/api/profile";
    registrationUrl = ip + "/api/register";
    loginUrl = ip + "/api/login";
    refreshTokenUrl = ip + "/api/refresh";
}

void RequestController::Awake() { instance = this; }

void RequestController::Start() { StartSequence(); }

void RequestController::StartSequence()
{
    if (!CheckInternetConnection(WeakAction(this, &RequestController::StartSequence)))
        return;
    RequestRecomendations();
    StartCoroutine(IGetBrands(1, nullptr));
    StartCoroutine(IGetShops(0, nullptr));
    StartCoroutine(IGetCat(0, nullptr));

    const int loggedIn = engine().services().Get<StoredSettings>().GetInt("logged_in", 0);
    if (loggedIn == 1) {
        if (AccountSession* account = session.get())
            account->StartUserRequests();
        return;
    }
    if (loggedIn == 0) {
        if (CatalogueScreens* ui = screens.get())
            ui->ShowSignInForm();
    }
}

// ---------------------------------------------------------------------------------------------
// Conventions

std::string RequestController::Locale() const
{
    StoredSettings* settings = engine().services().TryGet<StoredSettings>();
    return settings ? settings->GetString("locale", "en") : std::string("en");
}

std::string RequestController::AccessToken() const
{
    // Read from the settings at each call, so a request sent after a renewal picks up the new
    // token without being told.
    StoredSettings* settings = engine().services().TryGet<StoredSettings>();
    return settings ? settings->GetString("access_token", "") : std::string();
}

std::string RequestController::ChangeUrlDueParams(const std::string& initialUrl, QueryParameters& parameters,
                                                  const std::string& locale)
{
    // Changes the caller's parameters as well: the locale is added last, or replaces one already
    // there. Page 2 of the shops becomes "/api/shops?page=2&locale=en&", with the closing "&" left
    // on. Values are joined as they are, so free text must go through EncodeQueryValue first.
    parameters.Add("locale", locale);
    std::string result = initialUrl + "?";
    for (const auto& [key, value] : parameters.pairs())
        result += key + "=" + value + "&";
    return result;
}

std::string RequestController::ChangeUrlDueParams(const std::string& initialUrl, QueryParameters& parameters) const
{
    return ChangeUrlDueParams(initialUrl, parameters, Locale());
}

QueryParameters RequestController::MakeParametersDueWatchesType(std::int32_t id, WatchesType watchesType)
{
    QueryParameters parameters;
    // A list with no type is filtered as a category: id 7 gives "categories[]=7" for none and for
    // category, "shops[]=7" for a shop.
    switch (watchesType) {
    case WatchesType::none:
    case WatchesType::category: parameters.Add("categories[]", std::to_string(id)); break;
    case WatchesType::shop: parameters.Add("shops[]", std::to_string(id)); break;
    case WatchesType::brand: parameters.Add("brands[]", std::to_string(id)); break;
    }
    return parameters;
}

QueryParameters RequestController::MakeWatchesParameters(const WatchesController& watchesOrder)
{
    QueryParameters parameters;
    // A search text takes the place of the filter, so the id is then not sent. Page 1 is left out:
    // searching "gold dial" on page 3 gives "search=gold%20dial" and "page=3", on page 1 the
    // search alone.
    if (!watchesOrder.search.empty())
        parameters.Add("search", EncodeQueryValue(watchesOrder.search));
    else
        parameters = MakeParametersDueWatchesType(watchesOrder.id, watchesOrder.watchesType);
    if (watchesOrder.page != 1)
        parameters.Add("page", std::to_string(watchesOrder.page));
    return parameters;
}

std::string RequestController::EncodeQueryValue(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        // The cast matters where char is signed: a byte above 127 would be negative and index
        // outside kHex. UTF-8 text is encoded byte by byte, so the two bytes C3 A9 of an accented
        // e become "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '_' || byte == '.' || byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

bool RequestController::CheckIsRequestFaild(const WebRequest& request)
{
    // A request still under way counts as not failed. A caller whose wait can end early must
    // therefore check that first, or it would read an answer that has not come.
    switch (request.result()) {
    case WebRequestResult::ConnectionError:
    case WebRequestResult::ProtocolError:
    case WebRequestResult::DataProcessingError: return true;
    case WebRequestResult::InProgress:
    case WebRequestResult::Success: return false;
    }
    return false;
}

bool RequestController::CheckInternetConnection(Action extAction)
{
    // Returns true when the caller may go on, which includes having no reachability service to
    // ask. On false the action has been taken over and runs from the retry pop-up.
    const Reachability* reachability = engine().services().TryGet<Reachability>();
    if (!reachability || reachability->internetReachability() != NetworkReachability::None)
        return true;
    StartCoroutine(CheckInternetConnectionIenunmerator(std::move(extAction)));
    return false;
}

Task<> RequestController::CheckInternetConnectionIenunmerator(Action extAction)
{
    co_await EndOfFrame();
    // The whole start-up fills the home page first.
    CatalogueScreens* ui = screens.get();
    ShowRetryPopUp(std::move(extAction), RequestFailure::NoNetwork, ui ? ui->HomePage() : Ref<SceneObject>());
}

RequestFailure RequestController::FailureOf(const WebRequest& request) const
{
    switch (request.result()) {
    case WebRequestResult::ConnectionError: return RequestFailure::ShopUnreachable;
    case WebRequestResult::ProtocolError: {
        // The shop says it is failing or busy: asking again later may help.
        const int status = request.responseCode();
        return status >= 500 || status == 408 || status == 429 ? RequestFailure::ShopUnreachable
                                                               : RequestFailure::ShopFault;
    }
    case WebRequestResult::DataProcessingError:
    case WebRequestResult::InProgress:
    case WebRequestResult::Success: return RequestFailure::ShopFault;
    }
    return RequestFailure::ShopFault;
}

// A caller that knows no more than that its request failed: the network is up, and the shop is
// what did not answer.
void RequestController::ShowRetryPopUp(Action retry)
{
    ShowRetryPopUp(std::move(retry), RequestFailure::ShopUnreachable);
}

void RequestController::ShowRetryPopUp(Action retry, RequestFailure why, Ref<SceneObject> page)
{
    if (retry)
        pendingRetries_.push_back({std::move(retry), std::move(page), false});
    lastFailure_ = why;
    retryClosed_ = false;
    MessagePopUp* warning = popUp.get();
    if (!warning) {
        Log::Error("a request failed and there is no pop-up to tell the user");
        return;
    }
    // Whatever failed, a machine without any network is told to check it first.
    const Reachability* reachability = engine().services().TryGet<Reachability>();
    if (reachability && reachability->internetReachability() == NetworkReachability::None)
        why = RequestFailure::NoNetwork;
    const char* text = popup_texts::kShopUnreachable;
    TexturePtr picture = warning->NoConnectionPicture();
    switch (why) {
    case RequestFailure::NoNetwork: text = popup_texts::kNoNetwork; break;
    case RequestFailure::ShopUnreachable: break;
    case RequestFailure::ShopFault:
        text = popup_texts::kShopFault;
        picture = nullptr; // the connection is not to blame
        break;
    }
    warning->ShowPopUp(text, popup_texts::kTryAgain, WeakAction(this, &RequestController::RunPendingRetries),
                       std::move(picture), true, WeakAction(this, &RequestController::CloseRetryPopUp));
}

void RequestController::CloseRetryPopUp()
{
    // The failed requests stay for the next "Try again"; the pages they fill are watched from
    // here on, as they show now.
    retryClosed_ = true;
    for (KeptRetry& kept : pendingRetries_)
        if (const SceneObject* page = kept.page.get())
            kept.pageShown = page->activeInHierarchy();
}

void RequestController::Update()
{
    if (pendingRetries_.empty())
        return;
    if (retryClosed_) {
        RunRetriesOfOpenedPages();
        return;
    }
    // Kept retries wait behind the pop-up. When another message took its place and was closed,
    // the retry pop-up comes back: nothing else would ever repeat them.
    MessagePopUp* warning = popUp.get();
    if (warning && warning->IsPopUpHidden())
        ShowRetryPopUp(nullptr, lastFailure_);
}

void RequestController::RunRetriesOfOpenedPages()
{
    std::vector<Action> opened;
    std::erase_if(pendingRetries_, [&opened](KeptRetry& kept) {
        const SceneObject* page = kept.page.get();
        if (!page)
            return false;
        const bool shown = page->activeInHierarchy();
        const bool nowOpened = shown && !kept.pageShown;
        kept.pageShown = shown;
        if (nowOpened)
            opened.push_back(std::move(kept.retry));
        return nowOpened;
    });
    // Taken out first: a retry that fails again is kept anew.
    for (const Action& retry : opened)
        Run(retry);
}

void RequestController::RunPendingRetries()
{
    // Taken out first: a retry that fails again is kept anew, for the next "Try again".
    std::vector<KeptRetry> retries = std::move(pendingRetries_);
    pendingRetries_.clear();
    for (const KeptRetry& kept : retries)
        Run(kept.retry);
}

WebRequestPtr RequestController::Send(HttpClient& http, const RequestSpec& spec, bool withToken,
                                      const std::string& token)
{
    // Makes a fresh request at each call, which lets ISendRequest repeat the same spec. The form
    // is used for text requests alone; pictures and bundles are always fetched with GET.
    WebRequestPtr made;
    switch (spec.download) {
    case WebDownload::Text:
        made = spec.method == WebRequestMethod::Post ? http.PostForm(spec.url, spec.form) : http.Get(spec.url);
        break;
    case WebDownload::Texture: made = http.GetTexture(spec.url, spec.pictureFit); break;
    case WebDownload::Bundle: made = http.GetBundle(spec.url, 1, 0); break;
    }
    // The headers have to be on the request before SendWebRequest starts it.
    if (spec.headers == RequestHeaders::AuthorizationAndAccept) {
        if (withToken)
            made->SetRequestHeader("Authorization", "Bearer " + token);
        made->SetRequestHeader("Accept", "application/json");
    }
    made->SendWebRequest();
    return made;
}

Task<WebRequestPtr> RequestController::SendRequest(RequestSpec spec, std::function<bool()> stillWanted)
{
    // The task gets a reference it can test instead of a bare this, because the controller may be
    // destroyed while the answer or a renewal is awaited. The spec and the test are passed by
    // value so that they live as long as the task.
    return ISendRequest(Ref<RequestController>(this), std::move(spec), std::move(stillWanted));
}

Task<WebRequestPtr> RequestController::ISendRequest(Ref<RequestController> self, RequestSpec spec,
                                                    std::function<bool()> stillWanted)
{
    // The bearer token is the service's: an address on another origin (a picture hosted
    // elsewhere) gets the Accept header alone.
    HttpClient& http = self->engine().services().Get<HttpClient>();
    const bool withToken =
        spec.headers == RequestHeaders::AuthorizationAndAccept && http.SameOrigin(spec.url, self->ip);
    // Remembered as it was sent: after a 401 it shows whether the stored token has changed since.
    const std::string sentToken = withToken ? self->AccessToken() : std::string();
    WebRequestPtr request = Send(http, spec, withToken, sentToken);
    auto wanted = [&stillWanted] { return !stillWanted || stillWanted(); };
    // Captures the request variable by reference, so the same test also watches the repeat
    // assigned further down. It ends the wait as soon as the result is no longer wanted, and the
    // request returned may then still be under way.
    auto answered = [&] { return !wanted() || request->isDone() || CheckIsRequestFaild(*request); };
    co_await WaitUntil(answered);
    // Without a token a 401 says nothing about the session, so it goes back to the caller like any
    // other answer.
    if (!withToken || !wanted() || request->responseCode() != 401)
        co_return request;

    // A lapsed session: renewed once, and the request repeated once with the new token. When
    // another request renewed it since this one went out, the repeat alone is enough.
    RequestController* controller = self.get();
    AccountSession* account = controller ? controller->session.get() : nullptr;
    if (!account)
        co_return request;
    const std::string current = controller->AccessToken();
    // Say two requests went out with token A and the first one's 401 brought token B. The second
    // finds B stored, differs from A, and skips the renewal. An empty token is no renewal, so that
    // case still asks the account.
    const bool renewedMeanwhile = !current.empty() && current != sentToken;
    if (!renewedMeanwhile && !co_await account->RenewSession(sentToken))
        co_return request; // the 401 stands
    // Fetched again because the controller may have gone during the renewal; the pointer taken
    // before it must not be used.
    controller = self.get();
    if (!controller || !wanted())
        co_return request;
    // Whatever the repeat brings is final. A second 401 is returned as it is, so a token that
    // keeps being refused cannot cause an endless loop.
    request = Send(http, spec, withToken, controller->AccessToken());
    co_await WaitUntil(answered);
    co_return request;
}

void RequestController::OpenUrl(const std::string& url)
{
    if (SystemOpener* opener = engine().services().TryGet<SystemOpener>())
        (void)opener->OpenURL(url); // a refusal is in the log; the page stays as it is
}

// ---------------------------------------------------------------------------------------------
// Catalogue requests

void RequestController::RequestRecomendations()
{
    StartCoroutine(IGetRecomendations());
    if (SceneObject* indicator = VELMORO_NEED(loader); indicator && !indicator->activeSelf())
        indicator->SetActive(true);
}

void RequestController::RequestBrands(std::int32_t page, Action action)
{
    StartCoroutine(IGetBrands(page, std::move(action)));
}
void RequestController::RequestShops(std::int32_t page, Action action)
{
    StartCoroutine(IGetShops(page, std::move(action)));
}
void RequestController::RequestCat(std::int32_t page, Action action)
{
    StartCoroutine(IGetCat(page, std::move(action)));
}
void RequestController::RequestWatches(WatchesController watchesOrder)
{
    StartCoroutine(IGetWatchesList(std::move(watchesOrder)));
}
void RequestController::RequestWatcheById(std::string id, Ref<SceneObject> itemLoader)
{
    StartCoroutine(IRequestWatcheByIdOf(std::move(id), ++watchAsk_, std::move(itemLoader)));
}
void RequestController::ImageDownloader(ImageDownloaderProperties downloaderProperties)
{
    StartCoroutine(IImageDownloader(std::move(downloaderProperties)));
}

Task<> RequestController::IGetRecomendations()
{
    WebRequestPtr request = co_await SendRequest(RequestSpec::Get(RecomendationsUrl, RequestHeaders::None));
    CatalogueScreens* home = screens.get();
    const Ref<SceneObject> homePage = home ? home->HomePage() : Ref<SceneObject>();
    if (CheckIsRequestFaild(*request)) {
        ShowRetryPopUp(WeakAction(this, &RequestController::RequestRecomendations), FailureOf(*request), homePage);
        co_return;
    }
    JsonResult<Recommendations> page = Json::Read<Recommendations>(request->text());
    if (!page.ok()) {
        // The feed would stay empty under its loader without a word: the answer is the shop's fault.
        Log::Error("recommendations: ", page.error());
        ShowRetryPopUp(WeakAction(this, &RequestController::RequestRecomendations), RequestFailure::ShopFault,
                       homePage);
        co_return;
    }
    std::vector<Recommendation>& list = page.value().recommendations;
    KeepFirstItems(list, "recommendations");
    auto build = [this, &list](std::size_t i) {
        if (CatalogueScreens* ui = screens.get())
            ui->GenerateHomeItem(static_cast<int>(i), list[i]);
    };
    co_await BuildInSlices(list.size(), build, AlwaysWanted);
    if (SceneObject* indicator = VELMORO_NEED(loader); indicator && indicator->activeSelf())
        indicator->SetActive(false);
}

template <class Page, class Item>
Task<> RequestController::IGetTabPage(TabPage<Page, Item> tab, std::int32_t page, Action action)
{
    std::string url = *tab.address;
    if (page != tab.firstPage) {
        QueryParameters parameters;
        parameters.Add("page", std::to_string(page));
        url = ChangeUrlDueParams(*tab.address, parameters);
    }
    WebRequestPtr request = co_await SendRequest(RequestSpec::Get(url, tab.headers));
    if (CheckIsRequestFaild(*request)) {
        CatalogueScreens* ui = screens.get();
        ShowRetryPopUp(WeakAction(this, tab.retry, page, action), FailureOf(*request),
                       ui ? ui->CatalogueTabsPage() : Ref<SceneObject>());
        co_return;
    }
    JsonResult<Page> answer = Json::Read<Page>(request->text());
    if (!answer.ok()) {
        Log::Error(tab.what, ": ", answer.error());
        if (page == tab.firstPage) {
            // An empty tab without a word: the answer is the shop's fault, and worth asking again.
            CatalogueScreens* ui = screens.get();
            ShowRetryPopUp(WeakAction(this, tab.retry, page, action), RequestFailure::ShopFault,
                           ui ? ui->CatalogueTabsPage() : Ref<SceneObject>());
            co_return;
        }
        Run(action); // a next page's placeholders go all the same, and the tab shows what it had
        co_return;
    }
    std::vector<Item>& list = answer.value().*tab.list;
    if (tab.logCount)
        Log::Info(tab.what, " received: ", list.size());
    KeepFirstItems(list, tab.what);
    // The page's own action (its placeholders, its paging mark) runs once, after the last item.
    auto build = [this, &list, &tab](std::size_t i) {
        if (CatalogueScreens* ui = screens.get())
            (ui->*tab.build)(static_cast<int>(i), list[i], nullptr);
    };
    co_await BuildInSlices(list.size(), build, AlwaysWanted);
    this->*tab.nextPageId = answer.value().next_page_id;
    Run(action);
}

Task<> RequestController::IGetBrands(std::int32_t page, Action action)
{
    // The first page of brands is page 1, and it goes out without headers.
    return IGetTabPage(TabPage<Brands, Brand>{"brands", &BrandUrl, 1, RequestHeaders::None, &Brands::brands,
                                              &CatalogueScreens::GenerateBrandItem, &RequestController::RequestBrands,
                                              &RequestController::brandsNextPageId, false},
                       page, std::move(action))
        .Named("IGetBrands");
}

Task<> RequestController::IGetShops(std::int32_t page, Action action)
{
    return IGetTabPage(TabPage<Shops, Shop>{"shops", &ShopUrl, 0, RequestHeaders::AuthorizationAndAccept, &Shops::shops,
                                            &CatalogueScreens::GenerateShopItem, &RequestController::RequestShops,
                                            &RequestController::shopsNextPageId, true},
                       page, std::move(action))
        .Named("IGetShops");
}

Task<> RequestController::IGetCat(std::int32_t page, Action action)
{
    return IGetTabPage(TabPage<Categories, Category>{"categories", &CategoriesUrl, 0,
                                                     RequestHeaders::AuthorizationAndAccept, &Categories::categories,
                                                     &CatalogueScreens::GenerateCategoryItem,
                                                     &RequestController::RequestCat,
                                                     &RequestController::categoriesNextPageId, false},
                       page, std::move(action))
        .Named("IGetCat");
}

Task<> RequestController::IGetWatchesList(WatchesController watchesOrder)
{
    if (!watchesOrder.paginetion) {
        // A new list: the rows of the one before go at once, so they never show under the new
        // title, and nothing pages on from the page of the one before.
        ++watchesList_;
        watches.reset();
        if (CatalogueScreens* ui = screens.get()) {
            ui->ClearWatchesList();
            ui->SetWatchesListPlaceholder({});
        }
    }
    return IGetWatchesListOf(std::move(watchesOrder), watchesList_);
}

Task<> RequestController::IGetWatchesListOf(WatchesController watchesOrder, std::uint64_t list)
{
    QueryParameters parameters = MakeWatchesParameters(watchesOrder);
    const std::string url = ChangeUrlDueParams(WatchesUrl, parameters);
    Log::Info(url);
    // Asked only while this task runs, so while this controller lives.
    auto onScreen = [this, list] { return watchesList_ == list; };
    WebRequestPtr request =
        co_await SendRequest(RequestSpec::Get(url, RequestHeaders::AuthorizationAndAccept), onScreen);
    if (!onScreen()) {
        Log::Info("watches: the list is no longer on screen; its page is dropped");
        co_return;
    }
    auto retry = [this, list, &watchesOrder](RequestFailure why) {
        CatalogueScreens* ui = screens.get();
        ShowRetryPopUp(WeakAction(
                           this,
                           [list](RequestController& controller, const WatchesController& order) {
                               if (controller.watchesList_ == list)
                                   controller.StartCoroutine(controller.IGetWatchesListOf(order, list));
                           },
                           watchesOrder),
                       why, ui ? ui->CatalogueTabsPage() : Ref<SceneObject>());
    };
    if (CheckIsRequestFaild(*request)) {
        retry(FailureOf(*request));
        co_return;
    }
    JsonResult<Watches> page = Json::Read<Watches>(request->text());
    if (!page.ok()) {
        Log::Error("watches: ", page.error());
        if (!watchesOrder.paginetion) {
            // An empty list without a word: the answer is the shop's fault, and worth asking again.
            retry(RequestFailure::ShopFault);
            co_return;
        }
        Run(watchesOrder.action); // a next page's placeholder goes all the same
        co_return;
    }
    Watches received = std::move(page).value();
    KeepFirstItems(received.watches, "watches");
    if (!watchesOrder.paginetion) {
        if (CatalogueScreens* ui = screens.get())
            ui->ClearWatchesList();
        WatchesPreviousSearchType = watchesOrder.watchesType;
        relation_id = watchesOrder.id;
        WatchesPreviousSearchText = watchesOrder.search;
    }
    auto build = [this, &received](std::size_t i) {
        if (CatalogueScreens* ui = screens.get())
            ui->GenerateWatchesListItem(static_cast<int>(i), std::move(received.watches[i]));
    };
    if (!co_await BuildInSlices(received.watches.size(), build, onScreen)) {
        Log::Info("watches: the list was left while its page was built; the rest of it is dropped");
        co_return;
    }
    // Applied once built: until then the list pages on from the page before, so no next page
    // is asked for while this one is still being built.
    watches = std::move(received);
    if (CatalogueScreens* ui = screens.get(); ui && !watchesOrder.paginetion) {
        // A search that found nothing says so in the list; any other list's first page takes
        // that line away.
        ui->SetWatchesListPlaceholder(watches->watches.empty() && !watchesOrder.search.empty()
                                          ? "No watches match " + watchesOrder.search
                                          : std::string());
    }
    Log::Info("watches - ", watches->next_page_id);
    if (PaginationController* pagination = PaginationController::Instance.get())
        pagination->isPaginationWait = false;
    Run(watchesOrder.action);
}

Task<> RequestController::IRequestWatcheById(std::string id)
{
    return IRequestWatcheByIdOf(std::move(id), ++watchAsk_, {});
}

Task<> RequestController::IRequestWatcheByIdOf(std::string id, std::uint64_t ask, Ref<SceneObject> itemLoader)
{
    // The tapped item's loader turns while its watch is on its way; one that already turns for
    // its picture is left to the picture. An ask that takes over the loader of the ask before
    // (the same card tapped again) leaves it turning when that one ends.
    // Without an item (a link), the watch page opens at once and waits for its watch.
    SceneObject* shownLoader = itemLoader.get();
    const bool ownsLoader = shownLoader && (!shownLoader->activeSelf() || askLoader_.get() == shownLoader);
    askLoader_ = ownsLoader ? itemLoader : Ref<SceneObject>();
    if (ownsLoader)
        shownLoader->SetActive(true);
    const bool onPage = !itemLoader;
    if (CatalogueScreens* ui = screens.get(); ui && onPage)
        ui->ShowWatchPageWhileItComes();
    auto done = [this, &itemLoader, ownsLoader, ask] {
        SceneObject* indicator = itemLoader.get();
        if (!indicator || !ownsLoader || (watchAsk_ != ask && askLoader_.get() == indicator))
            return;
        indicator->SetActive(false);
        if (watchAsk_ == ask)
            askLoader_ = {};
    };
    // Asked only while this task runs, so while this controller lives.
    auto wanted = [this, ask] { return watchAsk_ == ask; };
    WebRequestPtr request =
        co_await SendRequest(RequestSpec::Get(WatchesUrl + "/" + id, RequestHeaders::AuthorizationAndAccept), wanted);
    done();
    if (!wanted()) {
        Log::Info("watch ", id, ": another watch was asked for since; its answer is dropped");
        co_return;
    }
    // Repeated only while no other watch was asked for since.
    auto retry = WeakAction(
        this,
        [](RequestController& controller, const WatchAsk& asked) {
            if (controller.watchAsk_ == asked.ask)
                controller.StartCoroutine(controller.IRequestWatcheByIdOf(asked.id, asked.ask, asked.loader));
        },
        WatchAsk{id, ask, itemLoader});
    if (CheckIsRequestFaild(*request)) {
        ShowRetryPopUp(std::move(retry), FailureOf(*request));
        co_return;
    }
    JsonResult<WatchById> answer = Json::Read<WatchById>(request->text());
    if (!answer.ok()) {
        // Nothing to show, and nothing the shopper did wrong: the answer itself is broken.
        Log::Error("watch ", id, ": ", answer.error());
        ShowRetryPopUp(std::move(retry), RequestFailure::ShopFault);
        co_return;
    }
    if (!answer.value().watch) {
        // The service's error form: nothing to show, so tell the user what the service said.
        Log::Info("watch ", id, " not shown: the answer holds no watch");
        if (CatalogueScreens* ui = screens.get(); ui && onPage)
            ui->CloseWatchPageWithoutAWatch();
        if (MessagePopUp* warning = popUp.get()) {
            const std::string& message = answer.value().message;
            warning->ShowPopUp(message.empty() ? "This watch is not available." : message, popup_texts::kOk, nullptr,
                               nullptr, false);
        }
        co_return;
    }
    if (CatalogueScreens* ui = screens.get())
        ui->ShowWatchPage(*answer.value().watch, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Pictures

bool RequestController::ItemGone(const ImageDownloaderProperties& order) { return order.image.get() == nullptr; }

namespace {

// Why a picture that can never load did not: for the log.
std::string WhyNoPicture(const WebRequest& request)
{
    // An HTTP error is told by its status code, such as 404; other failures use the request's own
    // text, if it has one.
    if (request.result() == WebRequestResult::ProtocolError)
        return "the service answered " + std::to_string(request.responseCode());
    return request.error().empty() ? std::string("no picture came") : request.error();
}

bool LaidOut(const SceneObject& picture)
{
    // A picture object without a UiRect never counts as laid out, so waiting for it must have a
    // limit.
    const auto* rect = picture.GetComponent<UiRect>();
    return rect && rect->layoutPass() > 0;
}

// The size the picture is shown at, in screen pixels: what its frame holds, as its fitter fills
// the frame; twice its size in layout units where the screen has fewer pixels than that, so it
// stays sharp. Not laid out (a page that is hidden): the screen.
PictureFit ShownFit(const SceneObject* picture, Engine& engine)
{
    constexpr float kSharpness = 2.0f;
    // Rounded up to whole pixels. A picture 100 units wide shown on 150 pixels is asked for at
    // 200, since twice its units is more; shown on 300 pixels it is asked for at 300.
    auto pixels = [](float onScreen, float units) {
        return static_cast<int>(std::ceil(std::max(onScreen, units * kSharpness)));
    };
    auto size = [&](const UiRect& rect) -> std::optional<std::pair<int, int>> {
        const Rect screen = rect.screenRect();
        // A rectangle that was not laid out or is empty gives no size, so the caller goes on to
        // its next choice and never asks for a picture of zero pixels.
        if (rect.layoutPass() == 0 || screen.width <= 0 || screen.height <= 0)
            return std::nullopt;
        return std::pair{pixels(screen.width, rect.size().x), pixels(screen.height, rect.size().y)};
    };
    const auto* rect = picture ? picture->GetComponent<UiRect>() : nullptr;
    const auto* frame = picture && picture->parent() ? picture->parent()->GetComponent<UiRect>() : nullptr;
    if (const auto own = rect ? size(*rect) : std::nullopt) {
        const auto* fitter = picture->GetComponent<AspectRatioFitter>();
        // Without a fitter the picture takes the size of its own rectangle, as with mode None.
        const AspectMode mode = fitter ? fitter->aspectMode : AspectMode::None;
        const auto around = frame ? size(*frame) : std::nullopt;
        switch (mode) {
        // The fitter works out one side from the other, so only the side that is fixed beforehand
        // is given and the derived one is 0. With a width of 200 the result is 200 and 0.
        case AspectMode::WidthControlsHeight: return {own->first, 0, false};
        case AspectMode::HeightControlsWidth: return {0, own->second, false};
        case AspectMode::FitInParent:
        case AspectMode::EnvelopeParent:
            // In these two modes the picture's own size depends on its proportions, so the frame
            // around it is the measure. A frame that was not laid out leaves the switch and ends
            // at the screen size.
            if (around)
                return {around->first, around->second, mode == AspectMode::EnvelopeParent};
            break;
        case AspectMode::None: return {own->first, own->second, true};
        }
    }
    const UiSystem* ui = engine.services().TryGet<UiSystem>();
    if (!ui)
        return {};
    const Vector2 screen = ui->screenSize();
    // Turns pixels into layout units for the same rule: a screen 1080 pixels wide at 3 pixels per
    // point is 360 units, twice that is 720, and 1080 stands. At 1 pixel per point it would be
    // 2160.
    const float perPoint = ui->pixelsPerPoint();
    return {pixels(screen.x, screen.x / perPoint), pixels(screen.y, screen.y / perPoint), false};
}

} // namespace

Task<> RequestController::IImageDownloader(ImageDownloaderProperties downloaderProperties)
{
    // The picture is decoded at the size its item shows it, known once the item is laid out: a
    // frame or two for an item just made. One that is hidden is not laid out: it goes at once.
    const bool forItem = downloaderProperties.image.get() != nullptr;
    auto wanted = [&downloaderProperties, forItem] { return !forItem || !ItemGone(downloaderProperties); };
    if (const SceneObject* image = downloaderProperties.image.get();
        image && image->activeInHierarchy() && !LaidOut(*image)) {
        int frames = 0;
        co_await WaitUntil([&] {
            const SceneObject* picture = downloaderProperties.image.get();
            return !picture || LaidOut(*picture) || ++frames > 2;
        });
    }
    if (!wanted())
        co_return;
    RequestSpec spec =
        RequestSpec::Get(downloaderProperties.url, RequestHeaders::AuthorizationAndAccept, WebDownload::Texture);
    spec.pictureFit = ShownFit(downloaderProperties.image.get(), engine());
    WebRequestPtr request = co_await SendRequest(std::move(spec), wanted);
    if (!wanted())
        co_return; // the item went meanwhile: dropping its request cancels its download or decode
    if (!CheckIsRequestFaild(*request)) {
        PlacePicture(downloaderProperties, request->texture());
        co_return;
    }
    if (ItemGone(downloaderProperties))
        co_return; // the item was removed meanwhile: nothing waits for this picture
    if (request->result() == WebRequestResult::ConnectionError && !request->isRefused()) {
        // The item's picture is what it fills: shown again, the item asks again.
        Ref<SceneObject> item = downloaderProperties.image;
        ShowRetryPopUp(WeakAction(
                           this,
                           [](RequestController& controller, const ImageDownloaderProperties& order) {
                               if (!ItemGone(order))
                                   controller.ImageDownloader(order);
                           },
                           std::move(downloaderProperties)),
                       FailureOf(*request), std::move(item));
        co_return;
    }
    // Asking again cannot help: the item goes on without its picture.
    Log::Error("picture \"", downloaderProperties.url, "\" not shown: ", WhyNoPicture(*request));
    PlacePicture(downloaderProperties, nullptr);
}

void RequestController::PlacePicture(const ImageDownloaderProperties& order, TexturePtr texture)
{
    CatalogueScreens* ui = screens.get();
    if (SceneObject* image = order.image.get()) {
        // The loading pulse goes at the end of the frame; stopped now, it cannot write its
        // opacity over the picture in this frame's animation phase.
        if (auto* machine = image->GetComponent<AnimationStateMachine>()) {
            machine->SetEnabled(false);
            machine->Destroy();
        }
        if (auto* raw = image->GetComponent<RawImage>()) {
            if (!texture) {
                if (ui)
                    ui->ShowNoPicture(*raw);
            } else {
                raw->color = Color::White();
                raw->texture = std::move(texture);
                if (order.calculateAspectRatio && ui)
                    ui->CalculateAndSetAspectRatio(*raw);
            }
        }
    }
    for (const Ref<SceneObject>& part : order.mustBeActivateObjects)
        if (SceneObject* object = part.get())
            object->SetActive(true);
    Run(order.action);
    if (SceneObject* itemLoader = order.loader.get())
        itemLoader->SetActive(false);
}

} // namespace velmoro
