#include "Need.h"

#include "Log.h"

#include <mutex>
#include <set>
#include <string>

namespace velmoro::detail {

void ReportMissingField(std::string_view field)
{
    // Controllers run on the main thread; the lock is only taken on a miss, and keeps the record
    // sound should two engines ever run on two threads.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.emplace(field).second)
            return;
    }
    Log::Error("scene: ", field, " is not set; what needs it is skipped");
}

} // namespace velmoro::detail
