// The JSON reader on every catalogue and account answer the app reads. Whatever the body, a read
// answers a record or a data error (never an exception, never a crash); an error is a short
// sentence that names a place rather than quoting the body; and a record that was read writes
// back as JSON that reads as the same record again.

#include "account/AccountRecords.h"
#include "fuzz/FuzzSupport.h"
#include "service/CatalogueRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmoro {
namespace {

// Longer than any place the reader names (record fields, list indices) with its sentence.
constexpr std::size_t kLongestError = 400;

template <class T>
void ReadAs(std::string_view body)
{
    JsonResult<T> read = Json::Read<T>(body);
    if (!read.ok()) {
        fuzz::Check(!read.error().empty(), "a data error without a reason");
        fuzz::Check(read.error().size() <= kLongestError, "a data error longer than a sentence", read.error());
        return;
    }
    const std::string written = Json::Write(read.value());
    JsonResult<T> again = Json::Read<T>(written);
    if (!again.ok())
        fuzz::Fail("a record that was read writes JSON that does not read", again.error());
    fuzz::Check(Json::Write(again.value()) == written, "a record that was read does not read back the same", written);
}

template <class... Records>
void ReadAsEach(std::string_view body)
{
    (ReadAs<Records>(body), ...);
}

} // namespace
} // namespace velmoro

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmoro;
    ReadAsEach<Recommendations, Categories, Shops, Brands, Watches, WatchById, Register, Login, RefreshToken, UserData,
               UserFavorites, UserOrders, FavoritesRequest>(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
