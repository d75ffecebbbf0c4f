/*
 * Runs a GLib main loop on its own thread and feeds it jobs from other threads through the loop's
 * context.
 */
#include "GlibLoopThread.h"

#include <glib.h>

#include <utility>

namespace velmoro {

GlibLoopThread::GlibLoopThread(std::function<void()> onStop)
    : context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      onStop_(std::move(onStop))
{
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        if (onStop_)
            onStop_();
        while (g_main_context_iteration(context_, FALSE)) {}
        g_main_context_pop_thread_default(context_);
    });
}

GlibLoopThread::~GlibLoopThread()
{
    Stop();
    g_main_loop_unref(loop_);
    // Drops the jobs invoked too late, with their sources.
    g_main_context_unref(context_);
}

void GlibLoopThread::Invoke(std::function<void()> job)
{
    if (stopped_)
        return;
    // The job moves to the heap because it runs after this call returns; the last function frees
    // it, also when the context is destroyed before running it.
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GlibLoopThread::Stop()
{
    if (stopped_.exchange(true))
        return;
    // Quitting from inside the loop matters: a direct g_main_loop_quit before the thread reached
    // g_main_loop_run would be lost, and join would wait forever.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
}

} // namespace velmoro
