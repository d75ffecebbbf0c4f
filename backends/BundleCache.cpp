/*
 * Keeps downloaded bundles as files whose names carry the address's hash and the version, with no
 * index beside them: lookups rebuild the name, while erasing and evicting scan the folder. Store
 * writes a temporary file, clears the address's other files, renames the new one into place,
 * stamps it as used and then evicts. Load stamps too, and eviction sorts by those stamps, so the
 * modification times are the only record of use order.
 */
#include "BundleCache.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/StoredSettings.h"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace velmoro {

namespace {

// Loops because write may take only part of the data, and tries again when a signal interrupts it.
// On false, errno still tells the reason.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::uintmax_t BundleCache::LimitFromSettings(const StoredSettings& settings)
{
    constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;
    if (!settings.HasKey(kModelCacheLimitSetting))
        return kDefaultLimitMiB * kMiB;
    // A key holding text reads as the default given, which no valid limit equals.
    const int limit = settings.GetInt(kModelCacheLimitSetting, 0);
    // The range test also catches the 0 read from a text value. A setting of 512 gives 512 *
    // 1048576 = 536870912 bytes; the cast comes first so that the product is computed in 64 bits
    // rather than in int.
    if (limit >= 1 && limit <= kLargestLimitMiB)
        return static_cast<std::uintmax_t>(limit) * kMiB;
    Log::Error("bundle cache: the setting ", kModelCacheLimitSetting, " is not a whole number of MiB from 1 to ",
               kLargestLimitMiB, " (\"", settings.GetString(kModelCacheLimitSetting, std::to_string(limit)),
               "\"); using ", kDefaultLimitMiB, " MiB");
    return kDefaultLimitMiB * kMiB;
}

BundleCache::BundleCache(std::filesystem::path folder, std::uintmax_t maxBytes)
    : folder_(std::move(folder)),
      maxBytes_(maxBytes)
{}

std::string BundleCache::HashName(std::string_view url)
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(url.data()), url.size());
    // Two hex digits for each of the 32 digest bytes, plus the terminating zero that
    // sodium_bin2hex writes: 65 characters.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data());
}

std::filesystem::path BundleCache::FileFor(std::string_view url, std::uint32_t version) const
{
    return folder_ / (HashName(url) + ".v" + std::to_string(version) + ".bundle");
}

std::optional<std::vector<std::uint8_t>> BundleCache::Load(std::string_view url, std::uint32_t version) const
{
    const std::filesystem::path file = FileFor(url, version);
    // Opened at its end, so that tellg gives the size before the read starts over from 0.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return std::nullopt;
    // Reached only after a complete read; a failed load leaves the file's place in the eviction
    // order alone.
    MarkUsed(file);
    return bytes;
}

void BundleCache::MarkUsed(const std::filesystem::path& file) const
{
    // Set by hand, at the clock's full precision: the time a write leaves is coarser, and two
    // uses within one tick must still keep their order.
    lastUse_ = std::max(std::filesystem::file_time_type::clock::now(), lastUse_ + std::chrono::microseconds(1));
    std::error_code error;
    std::filesystem::last_write_time(file, lastUse_, error);
}

// Removes the oldest files until the total fits. `kept` counts towards the total but is never a
// victim; an empty path, as Trim passes, spares none. With a limit of 100, a kept file of 30 and
// others of 50 (oldest) and 40, the total of 120 drops to 70 and the 40 stays.
void BundleCache::EvictFor(const std::filesystem::path& kept) const
{
    struct Entry {
        std::filesystem::file_time_type used;
        std::uintmax_t size;
        std::filesystem::path path;
    };
    std::vector<Entry> others;
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        std::error_code statError;
        const std::uintmax_t size = entry.file_size(statError);
        // Directories and entries whose size cannot be read neither count nor get evicted.
        if (statError || !entry.is_regular_file(statError))
            continue;
        total += size;
        if (entry.path() != kept)
            others.push_back({entry.last_write_time(statError), size, entry.path()});
    }
    std::sort(others.begin(), others.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& victim : others) {
        if (total <= maxBytes_)
            break;
        // Only a file really removed lowers the total; after a failed removal the loop goes on to
        // the next oldest.
        if (std::filesystem::remove(victim.path, error))
            total -= victim.size;
    }
}

void BundleCache::Erase(std::string_view url) const { EraseExcept(url, {}); }

void BundleCache::Trim() const { EvictFor({}); }

void BundleCache::EraseExcept(std::string_view url, const std::filesystem::path& keep) const
{
    // The dot ends the hash, so the prefix matches every version of this address as well as its
    // ".part-" temporaries.
    const std::string prefix = HashName(url) + ".";
    std::error_code error;
    // Collected first and removed afterwards, because it is unspecified whether a directory
    // iterator notices changes made while it runs.
    std::vector<std::filesystem::path> doomed;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (entry.path().filename().string().starts_with(prefix) && entry.path() != keep)
            doomed.push_back(entry.path());
    }
    for (const auto& path : doomed)
        std::filesystem::remove(path, error);
}

Result<void> BundleCache::Store(std::string_view url, std::uint32_t version,
                                const std::vector<std::uint8_t>& bytes) const
{
    // Tested before the folder is touched, so a refused bundle costs neither the stored version of
    // this address nor other bundles.
    if (bytes.size() > maxBytes_)
        return Error{Log::Concat("a bundle of ", bytes.size(), " bytes is larger than the cache's limit of ", maxBytes_,
                                 " bytes; not kept"),
                     ErrorKind::Refused};
    if (!Paths::EnsurePrivateDir(folder_))
        return Error{"cannot create the folder " + folder_.string(), ErrorKind::Io};
    const std::filesystem::path target = FileFor(url, version);
    // In the same folder as the target, since rename cannot cross file systems. mkstemp replaces
    // the X's in this string, which from then on holds the real name.
    std::string temporary = (folder_ / (HashName(url) + ".part-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return Error{Log::Concat("cannot create a file in ", folder_.string(), ": ", std::strerror(errno)),
                     ErrorKind::Io};
    // Flushed before the rename, so that the final name is not given to data the system has yet to
    // write out.
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // Saved at once, as close may overwrite errno before the message is built.
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return Error{Log::Concat("cannot write ", target.string(), ": ", std::strerror(savedErrno)), ErrorKind::Io};
    }
    // Runs only once the new file is complete, so a failed write leaves the older version usable.
    EraseExcept(url, temporary); // other versions, and leftovers of an interrupted attempt
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        Error failure{Log::Concat("cannot rename into ", target.string(), ": ", std::strerror(errno))};
        ::unlink(temporary.c_str());
        return failure;
    }
    MarkUsed(target);
    // Comes after the rename, so the new file is counted under its final name and spared by it.
    EvictFor(target);
    return {};
}

// The common reflected CRC-32, a byte at a time. Empty input gives 0, and the ASCII digits
// "123456789" give 0xCBF43926. The HTTP client compares the result with an order's checksum, so
// any change here would make good bundles fail.
std::uint32_t BundleCache::Crc32(const std::uint8_t* data, std::size_t size)
{
    // Built once, on the first call; entry i is the effect of shifting the byte i through eight
    // steps of the polynomial.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace velmoro
