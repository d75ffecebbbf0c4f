/*
 * Passes each line to the sink whose address sits in one atomic pointer, or, while that is null,
 * to a standard-error sink built on first use.
 */
#include "Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace velmoro::Log {

namespace {

const char* Name(Level level)
{
    switch (level) {
    case Level::Info: return "info";
    case Level::Warning: return "warning";
    case Level::Error: break;
    }
    return "error";
}

class StandardErrorSink final : public Sink {
public:
    void Write(Level level, std::string_view line) override
    {
        std::lock_guard lock(mutex_);
        // The view need not end in a zero byte, so its length goes along as the precision.
        std::fprintf(stderr, "[%s] %.*s\n", Name(level), static_cast<int>(line.size()), line.data());
    }

private:
    std::mutex mutex_;
};

StandardErrorSink& DefaultSink()
{
    static StandardErrorSink sink;
    return sink;
}

std::atomic<Sink*> current{nullptr};

} // namespace

void SetSink(Sink* sink) { current.store(sink); }

Sink& CurrentSink()
{
    // Loaded once, so a SetSink(nullptr) between the test and the use cannot yield a null
    // dereference.
    Sink* sink = current.load();
    return sink ? *sink : DefaultSink();
}

void Write(Level level, std::string_view line) { CurrentSink().Write(level, line); }

} // namespace velmoro::Log
