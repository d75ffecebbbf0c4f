// Run by libFuzzer once before the first input of every target.

#include "platform/Log.h"

#include <string_view>

namespace velmoro::fuzz {
namespace {

class QuietLog final : public Log::Sink {
public:
    void Write(Log::Level, std::string_view) override {}
};

} // namespace
} // namespace velmoro::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static velmoro::fuzz::QuietLog quiet;
    velmoro::Log::SetSink(&quiet);
    return 0;
}
