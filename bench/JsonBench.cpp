// Decoding a page of 50 catalogue watches: our reader (nlohmann/json underneath, walking the
// declared fields) against a simdjson on-demand baseline that fills the same records.

#include "platform/Json.h"
#include "service/CatalogueRecords.h"
#include "tests/support/WatchesPage.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

using namespace velmoro;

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

} // namespace
