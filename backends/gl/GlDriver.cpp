/*
 * Adjusts how Mesa's driver module behaves within the process: one function pins it in memory, the
 * other sets its thread count through the environment. They belong on opposite sides of making the
 * first context, the thread count before it and the pinning after it.
 */
#include "GlDriver.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <thread>
#include <vector>

// Read by LeakSanitizer at start-up in sanitizer builds; an unused symbol otherwise.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:*_dri.so\n"; }

namespace velmoro {

void KeepGlDriverLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            // The suffix has seven characters, so the size test keeps the subtraction from
            // wrapping round on shorter names.
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0)
                static_cast<std::vector<std::string>*>(data)->push_back(name);
            // Zero tells dl_iterate_phdr to go on to the next module.
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void LimitSoftwareRasterThreads()
{
    // hardware_concurrency may return 0 when the count is unknown; that is taken as one core.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::string threads = std::to_string(std::min(kSoftwareRasterThreads, cores));
    setenv("LP_NUM_THREADS", threads.c_str(), 0); // a number already set stays
}

} // namespace velmoro
