#pragma once

// A GLib main loop on a thread of its own, with a main context of its own: for a backend whose
// library (libnotify, GDBus, AT-SPI) waits for a D-Bus peer and delivers its signals in the
// thread-default context. The backend hands work to the loop with Invoke and keeps its GLib
// objects on that thread; what the main thread must see it passes back under its own lock.
//
// Start and stop. The thread starts in the constructor and runs until Stop (or the destructor):
// Stop queues the quit behind every job invoked before it, so those still run, then `onStop`
// runs on the loop's thread, where the backend lets go of its GLib objects; the sources these
// leave behind (GDBus takes its proxies apart in the context) are dispatched before the thread
// ends. Stop waits for the thread. A job invoked after Stop is dropped unrun.
//
// Not copied or moved: the thread refers to this object.

#include <atomic>
#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace velmoro {

class GlibLoopThread {
public:
    explicit GlibLoopThread(std::function<void()> onStop = {});
    ~GlibLoopThread();
    GlibLoopThread(const GlibLoopThread&) = delete;
    GlibLoopThread& operator=(const GlibLoopThread&) = delete;

    // Runs `job` on the loop's thread, after the jobs invoked before it; in a job, the loop's
    // context is the thread's default, so a GDBus call's answer comes back to this thread. From
    // any thread but the loop's own (there GLib runs the job at once).
    void Invoke(std::function<void()> job);
    // Quits the loop (after the jobs already invoked), runs onStop there and joins the thread.
    // The main thread's call; a second call does nothing.
    void Stop();

private:
    GMainContext* context_; // we own these
    GMainLoop* loop_;
    std::function<void()> onStop_;
    std::atomic<bool> stopped_ = false;
    std::thread thread_; // last: it starts once everything above exists
};

} // namespace velmoro
