/*
 * Steps frames until a condition holds, testing it before each step, so one that already holds
 * costs no frame. The engine's frame-limited form hands its Step() to the general loop.
 */
#include "tests/support/StepUntil.h"

#include "platform/Engine.h"

#include <thread>

namespace velmoro::test {

bool StepUntil(const std::function<void()>& step, const std::function<bool()>& done, int frameLimit)
{
    for (int i = 0; i < frameLimit; ++i) {
        if (done())
            return true;
        step();
    }
    // Looks at the result of the last step: a limit of 2 gives two steps and up to three tests.
    return done();
}

bool StepUntil(Engine& engine, const std::function<bool()>& done, int frameLimit)
{
    return StepUntil([&engine] { engine.Step(); }, done, frameLimit);
}

bool StepUntil(Engine& engine, const std::function<bool()>& done, std::chrono::milliseconds timeLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        engine.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace velmoro::test
