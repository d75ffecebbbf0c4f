#pragma once
// Runs the real velmoro-catalogue binary for a test or a benchmark: on a free loopback port,
// with its own temporary data folder, its output kept in files there. Every wait is bounded.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace httplib {
class Client;
}

namespace velmoro::test {

struct ExitResult {
    int exit_code = -1; // -1: did not exit in time (and was killed)
    std::string out;
    std::string err;
};

class CatalogueServer {
public:
    static constexpr const char* kDemoPassword = "demo-password-for-tests";

    // `args` come after --data and --port. `env` is added to the environment; by default the demo
    // password is set to kDemoPassword.
    explicit CatalogueServer(std::vector<std::string> args = {},
                             std::map<std::string, std::string> env = {{"VELMORO_DEMO_PASSWORD", kDemoPassword}});
    // Uses an existing data folder (to restart on the same data).
    CatalogueServer(const std::filesystem::path& data_dir, std::vector<std::string> args,
                    std::map<std::string, std::string> env);
    ~CatalogueServer();
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    // Starts the binary and waits (at most 30 s) until it answers. False when it did not.
    bool Start(bool tls = false);
    // Sends `signal_number` and waits (at most 10 s) for the exit; returns the exit code, or -1.
    int Stop(int signal_number = 15);

    // Before Start: runs the tests' build of the service, whose clock for tokens, log-in delays
    // and sign-up allowances is the wall clock until AdvanceClock moves it on.
    void UseTestClock();
    // Moves that clock on by `by`; the service goes by the new time from its next request on.
    void AdvanceClock(std::chrono::milliseconds by);

    int port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    std::string base_url() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::string Stdout() const;
    std::string Stderr() const;

    // A client of the running service (include <httplib.h> to use it).
    httplib::Client Client() const;

    // On a run of the tests on PostgreSQL, the --database address of a fresh database `name`
    // (lower-case letters, digits, _) of the private server, for instances that share it; empty
    // on a run on SQLite.
    static std::string PostgresDatabase(const std::string& name);

    // Runs the binary with exactly `args` until it exits (at most 20 s).
    static ExitResult RunToExit(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {});

private:
    std::optional<TempDir> owned_dir_;
    std::filesystem::path data_dir_;
    std::filesystem::path logs_;
    std::vector<std::string> args_;
    bool test_clock_ = false;
    std::chrono::milliseconds moved_{0};
    std::map<std::string, std::string> env_;
    ChildProcess process_;
    int port_ = 0;
    bool tls_ = false;
};

} // namespace velmoro::test
