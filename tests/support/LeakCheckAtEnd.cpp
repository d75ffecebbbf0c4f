// The leak check of a test program, run after its last test once its other threads have gone.
//
// LeakSanitizer checks at exit, from a tracer that stops every thread of the process with
// ptrace. A thread that is still on its way out then (a test that joined dozens of worker
// threads just before, on a loaded machine where they take a while to leave) now and then
// crashes that tracer ("Tracer caught signal 11"), which fails a program whose every test
// passed and says nothing about leaks. So after the last test this waits until the threads
// that are leaving have gone, and runs the check itself; it stands in for the one at exit. The
// threads that stay (a library's pool, idle) are told from those leaving by the count: it waits
// until no other thread is left, or none has left for a quarter of a second, and 10 s at most.
// A crash that looks the same but comes from a library's dynamic thread-local block, which the
// sanitizer misreads when it starts 16 bytes into a page, is kept away by the tests'
// ASAN_OPTIONS (intercept_tls_get_addr=0, tests/CMakeLists.txt; LeakCheckTests.cpp shows it).
// Linked into every test executable (tests/CMakeLists.txt).

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORO_CHECKS_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORO_CHECKS_LEAKS 1
#endif
#endif

#ifdef VELMORO_CHECKS_LEAKS

#include <sanitizer/lsan_interface.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace velmoro::test {
namespace {

std::size_t ThreadsOfThisProcess()
{
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ++count;
    return count;
}

class LeakCheckAtEnd final : public testing::Environment {
public:
    void TearDown() override
    {
        const char* options = std::getenv("ASAN_OPTIONS");
        if (options && std::strstr(options, "detect_leaks=0"))
            return;
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        std::size_t threads = ThreadsOfThisProcess();
        auto lastLeft = Clock::now();
        while (threads > 1 && Clock::now() - lastLeft < std::chrono::milliseconds(250) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (const std::size_t now = ThreadsOfThisProcess(); now < threads) {
                threads = now;
                lastLeft = Clock::now();
            }
        }
        __lsan_do_leak_check();
    }
};

[[maybe_unused]] testing::Environment* const kRegistered = testing::AddGlobalTestEnvironment(new LeakCheckAtEnd);

} // namespace
} // namespace velmoro::test

#endif
