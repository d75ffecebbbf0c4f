#pragma once

// Steps an engine's frames until a condition holds, within a limit. A frame limit suits work
// the test drives frame by frame (tasks, animations, layouts); a time limit suits answers that
// come from another thread or process (a server, the HTTP client's thread), where the frames
// are stepped about once a millisecond until the answer is in. Both return whether the
// condition held, so a test asserts on it and says what it waited for.

#include <chrono>
#include <functional>

namespace velmoro {
class Engine;
}

namespace velmoro::test {

bool StepUntil(Engine& engine, const std::function<bool()>& done, int frameLimit);
// The same for a loop that steps its frames another way (a shell's whole frame, say).
bool StepUntil(const std::function<void()>& step, const std::function<bool()>& done, int frameLimit);
bool StepUntil(Engine& engine, const std::function<bool()>& done, std::chrono::milliseconds timeLimit);

} // namespace velmoro::test
