#include "ProgramLauncher.h"

#include "platform/Log.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmoro {

namespace {

// How often a child is looked at where the kernel gives no process descriptor to poll.
constexpr int kFallbackPollMs = 50;

int OpenProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reads what is there without waiting. False once the pipe is closed at the other end (or
// broken); `keep` gets what fits under the limit, the rest is dropped.
bool ReadAvailable(int fd, std::string* keep)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            if (keep && keep->size() < ProgramLauncher::kOutputLimit)
                keep->append(
                    buffer,
                    std::min<std::size_t>(static_cast<std::size_t>(got), ProgramLauncher::kOutputLimit - keep->size()));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && errno == EAGAIN;
    }
}

} // namespace

bool ProgramExit::ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string ProgramExit::Describe() const
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

struct ProgramLauncher::Shared {
    struct Child {
        pid_t pid = 0;
        int process = -1; // the process descriptor, or -1 where there is none
        int output = -1; // the read end of its error output
        std::string text;
        Finished done;
    };

    std::mutex mutex;
    std::vector<Child> arriving; // guarded by mutex: started, not yet taken by the worker
    std::vector<std::pair<Finished, ProgramExit>> finished; // guarded by mutex
    std::size_t unreported = 0; // guarded by mutex: started, completion not run yet
    std::size_t alive = 0; // guarded by mutex: started, not yet reaped
    bool closing = false; // guarded by mutex: the launcher has gone
    int wake = -1; // an eventfd: new children, or the launcher going
    std::thread worker;

    ~Shared() { CloseFd(wake); }

    void Wake()
    {
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    static void Work(std::shared_ptr<Shared> self);
};

void ProgramLauncher::Shared::Work(std::shared_ptr<Shared> self)
{
    std::vector<Child> children; // running
    std::vector<int> drains; // pipes of children that have ended, still held open by what they started
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard lock(self->mutex);
            for (Child& child : self->arriving)
                children.push_back(std::move(child));
            self->arriving.clear();
            if (self->closing && children.empty()) {
                for (int& fd : drains)
                    CloseFd(fd);
                return;
            }
        }
        polled.clear();
        polled.push_back({self->wake, POLLIN, 0});
        bool fallback = false;
        for (const Child& child : children) {
            polled.push_back({child.process, POLLIN, 0}); // a negative descriptor is skipped
            polled.push_back({child.output, POLLIN, 0});
            fallback = fallback || child.process < 0;
        }
        for (int fd : drains)
            polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), fallback ? kFallbackPollMs : -1) < 0 && errno != EINTR) {
            Log::Error("programs: waiting for the programs started failed: ", std::strerror(errno));
            return;
        }
        if (polled[0].revents) {
            std::uint64_t count = 0;
            (void)!::read(self->wake, &count, sizeof count);
        }
        // The drains were polled after the children, two entries each.
        for (std::size_t i = 0, at = 1 + 2 * children.size(); i < drains.size(); ++at) {
            if (polled[at].revents && !ReadAvailable(drains[i], nullptr)) {
                ::close(drains[i]);
                drains.erase(drains.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }

        std::size_t at = 1;
        for (auto it = children.begin(); it != children.end(); at += 2) {
            Child& child = *it;
            if (child.output >= 0 && polled[at + 1].revents && !ReadAvailable(child.output, &child.text))
                CloseFd(child.output);
            int status = 0;
            pid_t reaped = 0;
            if (child.process >= 0 ? polled[at].revents != 0 : true)
                reaped = ::waitpid(child.pid, &status, child.process >= 0 ? 0 : WNOHANG);
            if (reaped == 0 || (reaped < 0 && errno == EINTR)) {
                ++it;
                continue;
            }
            // Ended (or, should something else have reaped it, gone): what it wrote last is read
            // now; a pipe that is still held open elsewhere is drained from here on.
            if (child.output >= 0) {
                if (ReadAvailable(child.output, &child.text))
                    drains.push_back(child.output);
                else
                    ::close(child.output);
            }
            CloseFd(child.process);
            while (!child.text.empty() && (child.text.back() == '\n' || child.text.back() == '\r'))
                child.text.pop_back();
            ProgramExit exit{child.pid, reaped < 0 ? 0 : status, std::move(child.text)};
            {
                std::lock_guard lock(self->mutex);
                --self->alive;
                if (!self->closing)
                    self->finished.emplace_back(std::move(child.done), std::move(exit));
            }
            it = children.erase(it);
        }
    }
}

ProgramLauncher::~ProgramLauncher()
{
    Detach();
    if (!shared_)
        return;
    bool stillRunning = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
        stillRunning = shared_->alive > 0;
    }
    shared_->Wake();
    // A program that runs on (a mail composer, say) must not hold the app up: the worker stays
    // behind to reap it and ends by itself.
    if (stillRunning)
        shared_->worker.detach();
    else
        shared_->worker.join();
}

void ProgramLauncher::Attach(Engine& engine)
{
    Detach();
    engine_ = &engine;
    engine.AddSystem(FramePhase::Services, *this);
}

void ProgramLauncher::Detach()
{
    if (engine_)
        engine_->RemoveSystem(*this);
    engine_ = nullptr;
}

std::size_t ProgramLauncher::running() const
{
    if (!shared_)
        return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->unreported;
}

Result<pid_t> ProgramLauncher::Start(const std::vector<std::string>& argv, Finished done)
{
    if (argv.empty())
        return Error{"no program to start"};
    if (!shared_) {
        auto shared = std::make_shared<Shared>();
        shared->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (shared->wake < 0)
            return Error{Log::Concat("cannot start ", argv[0], ": ", std::strerror(errno))};
        shared->worker = std::thread(&Shared::Work, shared);
        shared_ = std::move(shared);
    }

    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& argument : copies)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return Error{Log::Concat("cannot start ", argv[0], ": ", std::strerror(errno))};
    ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, copies[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (error != 0) {
        ::close(output[0]);
        return Error{Log::Concat("cannot start ", argv[0], ": ", std::strerror(error))};
    }

    Shared::Child started;
    started.pid = child;
    started.process = OpenProcessDescriptor(child);
    started.output = output[0];
    started.done = std::move(done);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->arriving.push_back(std::move(started));
        ++shared_->unreported;
        ++shared_->alive;
    }
    shared_->Wake();
    return child;
}

void ProgramLauncher::RunPhase(FramePhase, Engine&)
{
    if (!shared_)
        return;
    std::vector<std::pair<Finished, ProgramExit>> finished;
    {
        std::lock_guard lock(shared_->mutex);
        finished.swap(shared_->finished);
        shared_->unreported -= finished.size();
    }
    for (auto& [done, exit] : finished)
        if (done)
            done(exit);
}

} // namespace velmoro
