/*
 * Answers each reachability query from the override when there is one and otherwise by walking the
 * interface list anew, so a change in the network shows at the next call. The environment variable
 * is read once, at construction, and SetOverride() replaces what it set. After Install the engine
 * must outlive this object, because the destructor looks there to withdraw the service.
 */
#include "SystemReachability.h"

#include "platform/Log.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <string_view>

namespace velmoro {

SystemReachability::SystemReachability()
{
    if (const char* forced = std::getenv("VELMORO_NETWORK")) {
        const std::string_view value(forced);
        if (value == "none")
            override_ = NetworkReachability::None;
        else if (value == "any")
            override_ = NetworkReachability::AnyNetwork;
        else
            Log::Error("reachability: VELMORO_NETWORK must be \"none\" or \"any\", not \"", value, "\"; ignored");
    }
}

SystemReachability::~SystemReachability()
{
    if (engine_ && engine_->services().TryGet<Reachability>() == this)
        engine_->services().Set<Reachability>(nullptr);
}

void SystemReachability::Install(Engine& engine)
{
    engine_ = &engine;
    engine.services().Set<Reachability>(this);
}

NetworkReachability SystemReachability::internetReachability() const
{
    return override_ ? *override_ : FromInterfaces();
}

NetworkReachability SystemReachability::FromInterfaces()
{
    ifaddrs* list = nullptr;
    // A list that cannot be read counts as no network.
    if (getifaddrs(&list) != 0)
        return NetworkReachability::None;
    NetworkReachability found = NetworkReachability::None;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before the
        // family is read.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_INET) {
            found = NetworkReachability::AnyNetwork;
            break;
        }
        if (family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            // A host gives itself a link-local address without any router, so one proves nothing
            // and the search goes on.
            if (!IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) {
                found = NetworkReachability::AnyNetwork;
                break;
            }
        }
    }
    freeifaddrs(list);
    return found;
}

} // namespace velmoro
