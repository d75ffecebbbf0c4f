// Pictures, each beside its baseline in the same run:
//  - filling a list of 41 watches with their pictures (the real scene, the libcurl client and
//    its decoding workers, the reference service on loopback), and the same pictures decoded
//    with no list, each beside the downloads alone of the 41 pictures through the same client,
//    run before each iteration; `vs_downloads` is the ratio of their medians. Each also runs
//    with the same pictures answered after 20 to 40 ms each, as a service across the internet
//    would, from a server on 127.0.0.1 (the client's limit of connections to a host applies):
//    on loopback the downloads take next to nothing and the figure is the decoding's alone;
//  - one of the list's pictures decoded, at its own size and for its row;
//  - decoding a 4000 x 3000 photo, JPEG and PNG, at its own size and for a 160-px item (twice
//    that, for sharpness): the time, and `peak_MiB`, what the decode added to the process's
//    peak resident memory (measured in a child process of its own, so that one decode's peak
//    cannot hide another's).

#include "backends/CurlHttpClient.h"
#include "backends/ImageCodec.h"
#include "bench/SceneApp.h"
#include "platform/Json.h"
#include "platform/SceneObject.h"
#include "platform/ui/RawImage.h"
#include "screens/UiController.h"
#include "service/CatalogueRecords.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/JpegWriter.h"
#include "tests/support/TestServers.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace velmoro;

namespace {

constexpr int kListLength = 41;

// ---- The list of 41 watches --------------------------------------------------------------------

// The reference service with a page of 41 watches, for the whole run; empty when it did not start.
struct Catalogue {
    test::CatalogueServer service{{"--page-size", std::to_string(kListLength)}};
    std::string url;
    Watches page;
};

std::string Fetch(const std::string& url)
{
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
}

const Catalogue& TheCatalogue()
{
    static Catalogue catalogue;
    static const bool ready = [] {
        if (!catalogue.service.Start())
            return false;
        JsonResult<Watches> page = Json::Read<Watches>(Fetch(catalogue.service.base_url() + "/api/watches"));
        if (!page.ok() || page.value().watches.size() != kListLength)
            return false;
        catalogue.page = std::move(page).value();
        // The service draws each picture the first time it is asked for; later runs find it made.
        for (const Watch& watch : catalogue.page.watches)
            Fetch(watch.image);
        catalogue.url = catalogue.service.base_url();
        return true;
    }();
    (void)ready;
    return catalogue;
}

// The same 41 pictures from a server on 127.0.0.1 that answers each 20 to 40 ms after it was
// asked (spread evenly by the picture's place in the list), as a far service would; `page` is
// the catalogue's page with its pictures' addresses on this server.
struct SlowPictures {
    std::vector<std::string> bodies;
    test::HttpTestServer server;
    Watches page;
};

const SlowPictures& TheSlowPictures()
{
    static SlowPictures slow;
    static const bool ready = [] {
        const Catalogue& catalogue = TheCatalogue();
        if (catalogue.url.empty())
            return false;
        slow.page = catalogue.page;
        for (std::size_t i = 0; i < slow.page.watches.size(); ++i) {
            slow.bodies.push_back(Fetch(catalogue.page.watches[i].image));
            slow.page.watches[i].image = "/slow/" + std::to_string(i) + ".png";
        }
        slow.server.server().Get(R"(/slow/(\d+)\.png)",
                                 [](const httplib::Request& request, httplib::Response& response) {
                                     const std::size_t i = std::stoul(request.matches[1].str());
                                     if (i >= slow.bodies.size()) {
                                         response.status = 404;
                                         return;
                                     }
                                     std::this_thread::sleep_for(
                                         std::chrono::milliseconds(20 + static_cast<int>(i * 20 / (kListLength - 1))));
                                     response.set_content(slow.bodies[i], "image/png");
                                 });
        // Headers and body go out at once, so that no wait for an acknowledgement adds to the delay.
        slow.server.server().set_tcp_nodelay(true);
        slow.server.Start();
        for (Watch& watch : slow.page.watches)
            watch.image = slow.server.Url(watch.image);
        return true;
    }();
    (void)ready;
    return slow;
}

// The page whose pictures a benchmark asks for: from the reference service, or slowly answered.
const Watches* PageOf(bool slow, benchmark::State& state)
{
    const Catalogue& catalogue = TheCatalogue();
    if (catalogue.url.empty()) {
        state.SkipWithError("the reference service did not start");
        return nullptr;
    }
    return slow ? &TheSlowPictures().page : &catalogue.page;
}

HttpOptions Options(int decodeThreads)
{
    HttpOptions options;
    options.bundleCacheDir = std::filesystem::temp_directory_path() / "velmoro-bench-bundles";
    options.pictureDecodeThreads = decodeThreads;
    return options;
}

// The 41 pictures asked for at once through the app's client, until every one is in: as text
// (the downloads alone), or decoded as textures at `fit`. Its time in seconds.
double FetchAll(Engine& engine, HttpClient& http, const Watches& page, WebDownload kind, PictureFit fit,
                benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<WebRequestPtr> requests;
    for (const Watch& watch : page.watches) {
        requests.push_back(kind == WebDownload::Text ? http.Get(watch.image) : http.GetTexture(watch.image, fit));
        requests.back()->SendWebRequest();
    }
    const auto done = [&] {
        for (const WebRequestPtr& request : requests)
            if (!request->isDone())
                return false;
        return true;
    };
    while (!done())
        engine.Step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const WebRequestPtr& request : requests)
        if (request->result() != WebRequestResult::Success)
            state.SkipWithError("a picture did not download");
    return seconds;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The downloads alone, run before each measured iteration through the same client, so that both
// see the same load on the machine and the same connections. `vs_downloads` is the ratio of the
// medians, so that one iteration the machine held back cannot decide the figure.
struct Downloads {
    std::vector<double> seconds;
    std::vector<double> measured;

    // Through the client the measured part uses, on its connections.
    void Run(Engine& engine, HttpClient& http, const Watches& page, benchmark::State& state)
    {
        seconds.push_back(FetchAll(engine, http, page, WebDownload::Text, {}, state));
    }
    void Measured(benchmark::State& state, double time)
    {
        state.SetIterationTime(time);
        measured.push_back(time);
    }
    void Report(benchmark::State& state) const
    {
        state.counters["downloads_ms"] = 1000 * Median(seconds);
        state.counters["median_ms"] = 1000 * Median(measured);
        state.counters["vs_downloads"] = Median(measured) / Median(seconds);
    }
};

// The same pictures decoded, with no list: arguments are the number of decoding threads (0: by
// the machine's cores, as the app has it), whether they are decoded for the list's rows, and
// whether they are answered slowly.
void DownloadsDecoded(benchmark::State& state)
{
    const Watches* page = PageOf(state.range(2) != 0, state);
    if (!page)
        return;
    Downloads downloads;
    Engine engine;
    CurlHttpClient http(engine, Options(static_cast<int>(state.range(0))));
    const PictureFit row = state.range(1) != 0 ? PictureFit{260, 260, false} : PictureFit{};
    for (auto _ : state) {
        downloads.Run(engine, http, *page, state);
        downloads.Measured(state, FetchAll(engine, http, *page, WebDownload::Texture, row, state));
    }
    downloads.Report(state);
}
BENCHMARK(DownloadsDecoded)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({4, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
// Answered slowly, an iteration takes a third of a second: more time for a steady median.
BENCHMARK(DownloadsDecoded)->Args({0, 1, 1})->MinTime(4)->Unit(benchmark::kMillisecond)->UseManualTime();

// The watches list shown, its 41 rows built, until every row shows its picture. Arguments: the
// number of decoding threads (0: by the machine's cores, as the app has it) and whether the
// pictures are answered slowly.
void FillPictureList(benchmark::State& state)
{
    const Watches* page = PageOf(state.range(1) != 0, state);
    if (!page)
        return;
    const Catalogue& catalogue = TheCatalogue();
    Downloads downloads;
    bench::SceneApp app(catalogue.url);
    CurlHttpClient http(app.engine, Options(static_cast<int>(state.range(0))));
    SceneObject* list = app.LoadWithWatchesList(state);
    if (!list)
        return;
    UiController& ui = *UiController::Instance.get();
    ui.ShowWatchesList("Pictures", {});
    // The picture of row `i` (the first child of its picture button).
    const auto picture = [&](std::size_t i) -> RawImage* {
        SceneObject* area = list->GetChild(i)->childCount() > 0 ? list->GetChild(i)->GetChild(0) : nullptr;
        SceneObject* shown = area && area->childCount() > 0 ? area->GetChild(0) : nullptr;
        return shown ? shown->GetComponent<RawImage>() : nullptr;
    };
    const auto filled = [&] {
        int shown = 0;
        for (std::size_t i = 0; i < list->childCount(); ++i)
            shown += picture(i) && picture(i)->texture ? 1 : 0;
        return shown == kListLength;
    };
    std::int64_t frames = 0;
    for (auto _ : state) {
        ui.CleanPage(list->transform(), 0);
        app.engine.Step();
        downloads.Run(app.engine, http, *page, state);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kListLength; ++i)
            ui.GenerateWatchesListItem(i, page->watches[static_cast<std::size_t>(i)]);
        const auto deadline = start + std::chrono::seconds(20);
        while (!filled()) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("the list did not fill within 20 s");
                return;
            }
            app.engine.Step();
            ++frames;
        }
        downloads.Measured(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["picture_px"] = picture(0) && picture(0)->texture ? picture(0)->texture->width() : 0;
    downloads.Report(state);
}
BENCHMARK(FillPictureList)->Args({0, 0})->Args({1, 0})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(FillPictureList)->Args({0, 1})->Args({1, 1})->MinTime(4)->Unit(benchmark::kMillisecond)->UseManualTime();

// One of the list's pictures decoded on this thread, at its own size or for a row (0 or 1).
void DecodeListPicture(benchmark::State& state)
{
    const Catalogue& catalogue = TheCatalogue();
    if (catalogue.url.empty()) {
        state.SkipWithError("the reference service did not start");
        return;
    }
    const std::string bytes = Fetch(catalogue.page.watches.front().image);
    const PictureFit row = state.range(0) != 0 ? PictureFit{260, 260, false} : PictureFit{};
    int width = 0;
    for (auto _ : state) {
        Result<TexturePtr> decoded =
            ImageCodec::Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), {}, row);
        if (!decoded.ok()) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        width = decoded.value()->width();
    }
    state.counters["width"] = width;
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(DecodeListPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- One large photo ---------------------------------------------------------------------------

constexpr int kPhotoWidth = 4000;
constexpr int kPhotoHeight = 3000;

// A photo-like picture: smooth light across it, with grain, so that neither codec finds it
// unusually easy.
std::vector<std::uint8_t> PhotoRows()
{
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(kPhotoWidth) * kPhotoHeight * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kPhotoHeight; ++y)
        for (int x = 0; x < kPhotoWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28) - 8;
            std::uint8_t* p = &rows[(static_cast<std::size_t>(y) * kPhotoWidth + static_cast<std::size_t>(x)) * 3];
            p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / kPhotoWidth + grain, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / kPhotoHeight + grain, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(128 + grain, 0, 255));
        }
    return rows;
}

std::string PhotoJpeg()
{
    const std::vector<std::uint8_t> jpeg = test::WriteJpeg(PhotoRows(), kPhotoWidth, kPhotoHeight, 3, {.quality = 90});
    return {jpeg.begin(), jpeg.end()};
}

std::string PhotoPng()
{
    const std::vector<std::uint8_t> rows = PhotoRows();
    Texture texture(kPhotoWidth, kPhotoHeight, TextureFormat::RGB8);
    std::copy(rows.begin(), rows.end(), texture.pixels().begin());
    const std::vector<std::uint8_t> png = ImageCodec::EncodePng(texture).value();
    return std::string(png.begin(), png.end());
}

const std::string& Photo(int format)
{
    static const std::string jpeg = PhotoJpeg();
    static const std::string png = PhotoPng();
    return format == 0 ? jpeg : png;
}

Result<TexturePtr> DecodePhoto(int format, bool forItem)
{
    const std::string& bytes = Photo(format);
    const PictureFit item{320, 320, false}; // a 160-px item, twice over
    return ImageCodec::Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), {},
                              forItem ? item : PictureFit{});
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What one decode adds to the peak resident memory, in MiB: decoded in a child process, whose
// peak starts at what it shares with this one.
double PeakMiB(int format, bool forItem)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const long before = ResidentKiB();
        Result<TexturePtr> decoded = DecodePhoto(format, forItem);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double added = decoded.ok() ? static_cast<double>(usage.ru_maxrss - before) / 1024.0 : -1.0;
        (void)!write(pipeEnds[1], &added, sizeof added);
        _exit(0);
    }
    close(pipeEnds[1]);
    double added = -1;
    if (read(pipeEnds[0], &added, sizeof added) != sizeof added)
        added = -1;
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return added;
}

// Arguments: the format (0 JPEG, 1 PNG) and the size (0 its own, 1 for a 160-px item).
void DecodeLargePhoto(benchmark::State& state)
{
    const int format = static_cast<int>(state.range(0));
    const bool forItem = state.range(1) != 0;
    (void)Photo(format); // made once, outside the timing
    state.SetLabel(std::string(format == 0 ? "jpeg" : "png") + (forItem ? ", for a 160-px item" : ", at its own size"));
    int width = 0;
    for (auto _ : state) {
        Result<TexturePtr> decoded = DecodePhoto(format, forItem);
        if (!decoded.ok()) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        width = decoded.value()->width();
    }
    state.counters["width"] = width;
    state.counters["peak_MiB"] = PeakMiB(format, forItem);
}
BENCHMARK(DecodeLargePhoto)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

} // namespace
