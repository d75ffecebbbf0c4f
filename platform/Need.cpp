#include "Need.h"

#include "Log.h"

#include <mutex>
#include <set>
#include <string>

namespace velmoro::detail {

void ReportMissingField(std::string_view field, Place where)
{
    std::string_view file = where.file;
    if (const std::size_t slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    // Controllers run on the main thread; the lock is only taken on a miss, and keeps the record
    // sound should two engines ever run on two threads.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.emplace(std::string(field) + " in " + std::string(file)).second)
            return;
    }
    Log::Error("scene: ", field, " is not set (", file, ":", where.line, "); what needs it is skipped");
}

} // namespace velmoro::detail
