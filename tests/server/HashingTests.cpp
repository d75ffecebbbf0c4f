// Where the service hashes passwords: in helper processes of its own, below its priority, that
// end with it; and log-ins and sign-ups still answer rightly when helpers die.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/CatalogueRequests.h"

namespace velmoro::test {
namespace {

using namespace std::chrono_literals;

// Runs the service as a real process, drives it over HTTP and follows its children through /proc.
// ChildrenOf finds the helpers by keeping the processes whose parent, as ReadProcess parses it, is
// the service. Both tests take that list while the service runs, since an orphan gets another
// parent and could no longer be found this way. After that they work from the remembered pids: one
// test waits for them to vanish once the service ends, the other kills them while log-ins are in
// flight.
struct ProcessInfo {
    pid_t pid = 0;
    std::string name;
    pid_t parent = 0;
    int nice = 0;
};

// From /proc/PID/stat; the name is in parentheses and may hold blanks.
std::optional<ProcessInfo> ReadProcess(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process that has already gone has no stat file, so the read fails here and it counts as
    // absent.
    if (!std::getline(in, line))
        return std::nullopt;
    const auto open = line.find('(');
    // Searched from the end because the name may itself hold a closing parenthesis: in "7 (a) b) S
    // 1" the name is "a) b".
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;)
        fields.push_back(f);
    // Fields from the state on: state ppid pgrp session tty tpgid flags minflt cminflt majflt
    // cmajflt utime stime cutime cstime priority nice.
    if (fields.size() < 17 || fields[0] == "Z")
        return std::nullopt;
    info.parent = std::stoi(fields[1]);
    // The list starts at the state, the third field of the file, so nice, the nineteenth, is at
    // index 16.
    info.nice = std::stoi(fields[16]);
    return info;
}

std::vector<ProcessInfo> ChildrenOf(pid_t parent)
{
    std::vector<ProcessInfo> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and this read; it then yields nothing and is
        // skipped.
        if (auto info = ReadProcess(std::stoi(name)); info && info->parent == parent)
            children.push_back(*info);
    }
    return children;
}

// A zombie counts as dead, because ReadProcess gives nothing for state Z.
bool Alive(pid_t pid) { return ReadProcess(pid).has_value(); }

bool AllGoneWithin(const std::vector<ProcessInfo>& processes, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        bool any = false;
        for (const auto& p : processes)
            any = any || Alive(p.pid);
        if (!any)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

Json LogIn(httplib::Client& client, const std::string& email, const std::string& password)
{
    return ParseJson(PostForm(client, "/api/login", {{"email", email}, {"password", password}}));
}

TEST(ServiceHashing, PasswordsAreHashedInHelperProcessesBelowTheServicesPriorityThatEndWithIt)
{
    // After SIGKILL the service can run no clean-up of its own, so the helpers have to end without
    // its help.
    for (const int stop_signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(stop_signal);
        CatalogueServer server({"--hash-threads", "3"});
        ASSERT_TRUE(server.Start()) << server.Stderr();
        const auto self = ReadProcess(server.pid());
        ASSERT_TRUE(self);
        const auto helpers = ChildrenOf(server.pid());
        ASSERT_EQ(helpers.size(), 6u) << "three for log-ins and three for sign-ups";
        for (const auto& h : helpers) {
            EXPECT_EQ(h.name, "velmoro-hasher");
            // Nice values stop at 19: a service at 0 has helpers at 10, one at 12 has them at 19,
            // not 22.
            EXPECT_EQ(h.nice, std::min(19, self->nice + 10));
        }
        auto client = server.Client();
        ASSERT_EQ(Register(client, "Ada", "ada@example.com")["error"], false);
        EXPECT_EQ(LogIn(client, "ada@example.com", "correct horse battery")["error"], false);
        EXPECT_EQ(LogIn(client, "ada@example.com", "wrong horse battery")["error"], true);

        if (stop_signal == SIGTERM) {
            EXPECT_EQ(server.Stop(SIGTERM), 0);
        } else {
            ::kill(server.pid(), SIGKILL);
            server.Stop(SIGKILL);
        }
        EXPECT_TRUE(AllGoneWithin(helpers, 5s)) << "the helpers outlived the service";
    }
}

TEST(ServiceHashing, LogInsAndSignUpsAnswerRightlyWhenHelpersDieEvenMidHash)
{
    CatalogueServer server({"--hash-threads", "2"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    // An account for each client, so that no account fails often enough to be throttled.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Register(client, "User", "user" + std::to_string(i) + "@example.com")["error"], false);
    const auto helpers = ChildrenOf(server.pid());
    ASSERT_EQ(helpers.size(), 4u);

    // Log-ins from several clients at once while the helpers are killed one by one under them.
    std::vector<std::thread> clients;
    std::atomic<int> right{0};
    std::atomic<int> wrong{0};
    for (int i = 0; i < 6; ++i) {
        // The index is copied because the loop changes it while the threads run; what is held by
        // reference outlives them, as they are joined below.
        clients.emplace_back([&, i] {
            auto c = server.Client();
            c.set_read_timeout(30s);
            for (int n = 0; n < 3; ++n) {
                const bool correct = (i + n) % 2 == 0;
                const Json answer = LogIn(c, "user" + std::to_string(i) + "@example.com",
                                          correct ? "correct horse battery" : "not the password");
                // Only an answer whose error flag and token both fit the password is counted, so a
                // failed or mistaken one leaves a total short.
                if (answer.is_object() && answer["error"] == !correct && answer.contains("access_token") == correct)
                    ++(correct ? right : wrong);
            }
        });
    }
    // The pauses spread the four kills over about 200 ms, so that they meet the log-ins at
    // different stages.
    for (const auto& h : helpers) {
        std::this_thread::sleep_for(50ms);
        ::kill(h.pid, SIGKILL);
    }
    for (auto& t : clients)
        t.join();
    // Even-numbered clients send the correct password twice and odd ones once: 3 * 2 + 3 * 1 = 9,
    // which leaves 9 of the 18 log-ins wrong.
    EXPECT_EQ(right.load(), 9);
    EXPECT_EQ(wrong.load(), 9);
    EXPECT_TRUE(ChildrenOf(server.pid()).empty()) << "a dead helper is reaped";

    // With none left, the service hashes itself.
    ASSERT_EQ(Register(client, "Bea", "bea@example.com")["error"], false);
    EXPECT_EQ(LogIn(client, "bea@example.com", "correct horse battery")["error"], false);
    EXPECT_EQ(LogIn(client, "bea@example.com", "wrong horse battery")["error"], true);
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
} // namespace velmoro::test
