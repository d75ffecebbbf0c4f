// The leak check at the end of a test program (LeakCheckAtEnd.cpp) with a library's dynamic
// thread-local block 16 bytes into a page of the heap. GCC 12's sanitizer runtime takes such a
// block for one of a glibc older than 2.25, reads the 16 bytes before it (the allocator's own
// header) as the block's place and size, and its leak checker's tracer then crashes reading
// there ("Tracer caught signal 11"), failing a program whose tests all passed. Where a block
// lands is chance; this test puts it there. The program passes only when its leak check ends.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uintptr_t kPage = 4096;

TEST(LeakCheckTest, ADynamicThreadLocalBlockSixteenBytesIntoAPageLeavesTheCheckWhole)
{
    void* module = ::dlopen(VELMORO_DYNAMIC_TLS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto block = reinterpret_cast<char* (*)()>(::dlsym(module, "VelmoroDynamicTlsBlock"));
    ASSERT_NE(block, nullptr);

    // Fresh blocks of the library's size follow one another 48 bytes apart: stop one short of a
    // block that starts 16 bytes into a page, so that the next one made is the library's.
    std::vector<void*> held;
    for (int i = 0; i < 100'000; ++i) {
        held.push_back(std::malloc(32));
        if ((reinterpret_cast<std::uintptr_t>(held.back()) + 48) % kPage == 16)
            break;
    }
    char* tls = block();
    tls[0] = 1;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tls) % kPage, 16u)
        << "the block fell elsewhere: this run proves nothing";
    for (void* p : held)
        std::free(p);
    // The module stays open, its block alive, until the leak check after this test.
}

} // namespace
