// Reading catalogue answers: time and peak memory.
//
// Speed: a page of 50 watches through our reader (the parse plus the walk over the declared
// fields), against a simdjson on-demand baseline that fills the same records.
//
// Memory: long answers of a few MiB and of 16 MiB (watches, recommendations, and a list of tiny
// numbers, the densest body there is), each reported as peak heap per body byte. Every operator
// new in this program is counted, so the figure covers the parse, the walk and the records made.
// The baseline in the same run is a plain copy of the body, whose peak is the body itself (1.0).

#include "platform/Json.h"
#include "service/CatalogueRecords.h"
#include "tests/support/WatchesPage.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>

using namespace velmoro;

namespace {

// The heap in use and its high-water mark, from every operator new and delete below.
std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    const std::size_t now =
        heapInUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) + malloc_usable_size(block);
    std::size_t peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
    return block;
}

void Release(void* block) noexcept
{
    if (block == nullptr)
        return;
    heapInUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace {

const std::string& Page()
{
    static const std::string page = Json::Write(test::MakeWatchesPage(50));
    return page;
}

void JsonReadWatchesPage(benchmark::State& state)
{
    const std::string& body = Page();
    for (auto _ : state) {
        JsonResult<Watches> page = Json::Read<Watches>(body);
        benchmark::DoNotOptimize(page.value().watches.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(JsonReadWatchesPage);

template <class T>
void Take(simdjson::ondemand::value value, T& out)
{
    if constexpr (std::is_same_v<T, std::string>) {
        std::string_view text;
        if (value.get_string().get(text) == simdjson::SUCCESS)
            out = std::string(text);
    } else if constexpr (std::is_same_v<T, bool>) {
        bool flag = false;
        if (value.get_bool().get(flag) == simdjson::SUCCESS)
            out = flag;
    } else {
        int64_t number = 0;
        if (value.get_int64().get(number) == simdjson::SUCCESS)
            out = static_cast<T>(number);
    }
}

void SimdjsonWatchesPage(benchmark::State& state)
{
    const simdjson::padded_string body(Page());
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        Watches page;
        simdjson::ondemand::document document = parser.iterate(body);
        for (auto field : document.get_object()) {
            const std::string_view key = field.unescaped_key().value();
            if (key == "error")
                Take(field.value().value(), page.error);
            else if (key == "next_page_id")
                Take(field.value().value(), page.next_page_id);
            else if (key == "watches") {
                for (auto element : field.value().get_array()) {
                    Watch& watch = page.watches.emplace_back();
                    for (auto member : element.get_object()) {
                        const std::string_view name = member.unescaped_key().value();
                        simdjson::ondemand::value value = member.value().value();
                        if (name == "options") {
                            for (auto entry : value.get_array()) {
                                Option& option = watch.options.emplace_back();
                                for (auto part : entry.get_object()) {
                                    const std::string_view partName = part.unescaped_key().value();
                                    option.VisitFields([&](std::string_view want, auto& out) {
                                        if (want == partName)
                                            Take(part.value().value(), out);
                                    });
                                }
                            }
                            continue;
                        }
                        watch.VisitFields([&](std::string_view want, auto& out) {
                            if constexpr (!std::is_same_v<std::decay_t<decltype(out)>, std::vector<Option>>) {
                                if (want == name)
                                    Take(value, out);
                            }
                        });
                    }
                }
            }
        }
        benchmark::DoNotOptimize(page.watches.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Page().size()));
}
BENCHMARK(SimdjsonWatchesPage);

// Long bodies of about `mebibytes` MiB, made once per size.
std::string LongWatches(std::size_t mebibytes)
{
    const std::size_t perWatch = Json::Write(test::MakeWatchesPage(1)).size();
    return Json::Write(test::MakeWatchesPage(static_cast<int>((mebibytes << 20) / perWatch)));
}

std::string LongRecommendations(std::size_t mebibytes)
{
    Recommendations feed;
    feed.next_page_id = 2;
    std::string body;
    for (int i = 0; body.size() < (mebibytes << 20); ++i) {
        feed.recommendations.push_back({"Summer collection " + std::to_string(i),
                                        "https://shop.example/pictures/feed-" + std::to_string(i) + ".jpg", i,
                                        static_cast<RelationType>(i % 4)});
        if (i % 4096 == 0)
            body = Json::Write(feed);
    }
    return Json::Write(feed);
}

std::string EmptyRecords(std::size_t mebibytes)
{
    std::string body = "[{}";
    body.reserve((mebibytes << 20) + 3);
    while (body.size() < (mebibytes << 20))
        body += ",{}";
    return body + "]";
}

// One watch among unknown keys: every declared field is looked up among all of them.
std::string WatchAmongManyKeys(std::size_t mebibytes)
{
    std::string body = "{";
    for (int i = 0; body.size() < (mebibytes << 20); ++i)
        body += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return body + "\"id\":7,\"name\":\"Pilot\"}";
}

std::string TinyNumbers(std::size_t mebibytes)
{
    std::string body = "[0";
    body.reserve((mebibytes << 20) + 2);
    while (body.size() < (mebibytes << 20))
        body += ",0";
    return body + "]";
}

// Runs `read` over `body`, reporting the peak heap of one read per body byte and the read speed.
template <class Read>
void MeasureRead(benchmark::State& state, const std::string& body, Read read)
{
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse.load();
        heapPeak.store(before);
        read(body);
        peak = std::max(peak, heapPeak.load() - before);
    }
    state.counters["peak_per_body_byte"] = static_cast<double>(peak) / static_cast<double>(body.size());
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["body_MiB"] = static_cast<double>(body.size()) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

using MakeBody = std::string (*)(std::size_t mebibytes);

const std::string& Body(MakeBody make, std::int64_t mebibytes)
{
    static std::map<std::pair<MakeBody, std::int64_t>, std::string> made;
    auto [it, fresh] = made.try_emplace({make, mebibytes});
    if (fresh)
        it->second = make(static_cast<std::size_t>(mebibytes));
    return it->second;
}

void LongBodies(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
}

// The baseline: the body copied once, so its peak is the body's own size.
void JsonBaselineCopyBody(benchmark::State& state)
{
    MeasureRead(state, Body(LongWatches, state.range(0)), [](const std::string& body) {
        std::string copy = body;
        benchmark::DoNotOptimize(copy.data());
    });
}
BENCHMARK(JsonBaselineCopyBody)->Apply(LongBodies);

// The parse alone: the document that the reader walks.
template <MakeBody make>
void JsonParse(benchmark::State& state)
{
    MeasureRead(state, Body(make, state.range(0)), [](const std::string& body) {
        Result<Json::detail::Document> document = Json::detail::Document::Parse(body);
        benchmark::DoNotOptimize(document.ok());
    });
}

// The whole read: the parse, the walk and the app's records.
template <class T, MakeBody make>
void JsonRead(benchmark::State& state)
{
    MeasureRead(state, Body(make, state.range(0)), [](const std::string& body) {
        JsonResult<T> read = Json::Read<T>(body);
        benchmark::DoNotOptimize(read.ok());
    });
}

BENCHMARK_TEMPLATE(JsonParse, LongWatches)->Apply(LongBodies);
BENCHMARK_TEMPLATE(JsonRead, Watches, LongWatches)->Apply(LongBodies);
BENCHMARK_TEMPLATE(JsonRead, Recommendations, LongRecommendations)->Apply(LongBodies);
// The densest bodies: two bytes a value, three a record.
BENCHMARK_TEMPLATE(JsonParse, TinyNumbers)->Apply(LongBodies);
BENCHMARK_TEMPLATE(JsonParse, EmptyRecords)->Apply(LongBodies);
// The read time per byte stays the same as a record's keys grow: each declared field costs one
// comparison a key, nothing more.
BENCHMARK_TEMPLATE(JsonRead, Watch, WatchAmongManyKeys)->Arg(1)->Apply(LongBodies);

} // namespace
