#include "tests/support/CatalogueServer.h"

#include "tests/support/FreeLoopbackPort.h"

#include <httplib.h>

#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace velmoro::test {
namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> CommandLine(const std::vector<std::string>& args, bool test_clock = false)
{
    std::vector<std::string> argv{test_clock ? VELMORO_CATALOGUE_TEST_CLOCK_BINARY : VELMORO_CATALOGUE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// On a run of the tests on PostgreSQL (VELMORO_TEST_POSTGRESQL names the private server's
// folder), the database of this data folder there: one for each folder, so a test starts on a
// fresh one and a restart on the same folder finds its data. Empty when not on PostgreSQL, or
// when the database cannot be made (the service then says why it cannot start).
std::string PostgresDatabaseNamed(const std::string& name, const std::filesystem::path& logs)
{
    const char* server = std::getenv("VELMORO_TEST_POSTGRESQL");
    if (server == nullptr || *server == '\0')
        return {};
    const auto out = logs / "database-url.txt";
    if (ChildProcess::Run({VELMORO_PRIVATE_POSTGRES, "database", server, name},
                          {{}, out, logs / "database-err.txt", {}}, 60s) != 0) {
        return "postgresql://no-database-for-this-test/";
    }
    std::string url = ReadAll(out);
    while (!url.empty() && (url.back() == '\n' || url.back() == ' '))
        url.pop_back();
    return url;
}

std::string PostgresDatabaseOf(const std::filesystem::path& data_dir, const std::filesystem::path& logs)
{
    char name[32];
    std::snprintf(name, sizeof name, "t_%016zx", std::hash<std::string>{}(data_dir.string()));
    return PostgresDatabaseNamed(name, logs);
}

} // namespace

CatalogueServer::CatalogueServer(std::vector<std::string> args, std::map<std::string, std::string> env)
    : args_(std::move(args)),
      env_(std::move(env))
{
    owned_dir_.emplace();
    data_dir_ = owned_dir_->path() / "data";
    logs_ = owned_dir_->path();
}

CatalogueServer::CatalogueServer(const std::filesystem::path& data_dir, std::vector<std::string> args,
                                 std::map<std::string, std::string> env)
    : args_(std::move(args)),
      env_(std::move(env))
{
    owned_dir_.emplace();
    data_dir_ = data_dir;
    logs_ = owned_dir_->path();
}

CatalogueServer::~CatalogueServer()
{
    if (process_.running())
        Stop(SIGKILL);
}

bool CatalogueServer::Start(bool tls)
{
    tls_ = tls;
    // A port found free can be taken by someone else before the service binds it: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeLoopbackPort();
        std::vector<std::string> args{"--data", data_dir_.string(), "--port", std::to_string(port_)};
        if (std::find(args_.begin(), args_.end(), "--database") == args_.end()) {
            if (const std::string url = PostgresDatabaseOf(data_dir_, logs_); !url.empty()) {
                // Fewer threads, so that the tests running side by side stay within the server's connections.
                args.insert(args.end(), {"--database", url, "--threads", "4"});
            }
        }
        args.insert(args.end(), args_.begin(), args_.end());
        if (!process_.Start(CommandLine(args, test_clock_), {env_, logs_ / "stdout.txt", logs_ / "stderr.txt", {}}))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (process_.Wait(0ms))
                break; // exited: maybe the port was taken
            // Asked only once it says it listens: until then another test's server that took
            // the port meanwhile (one that answers any path, say) would answer in its place.
            if (Stdout().find(" serving ") == std::string::npos) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            auto client = Client();
            client.set_connection_timeout(1s);
            if (auto res = client.Get("/api/categories"); res && res->status == 200)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        if (process_.running()) {
            Stop(SIGKILL);
            return false;
        }
    }
    return false;
}

int CatalogueServer::Stop(int signal_number) { return process_.Stop(signal_number, 10s); }

void CatalogueServer::UseTestClock()
{
    test_clock_ = true;
    env_["VELMORO_TEST_CLOCK"] = (logs_ / "clock").string();
}

void CatalogueServer::AdvanceClock(std::chrono::milliseconds by)
{
    moved_ += by;
    // Written beside and moved into place, so the service reads the old time or the new one.
    const std::filesystem::path file = logs_ / "clock";
    std::filesystem::path written = file;
    written += ".new";
    std::ofstream(written) << moved_.count() << '\n';
    std::filesystem::rename(written, file);
}

std::string CatalogueServer::Stdout() const { return ReadAll(logs_ / "stdout.txt"); }
std::string CatalogueServer::Stderr() const { return ReadAll(logs_ / "stderr.txt"); }

httplib::Client CatalogueServer::Client() const
{
    httplib::Client client(base_url());
    client.set_connection_timeout(5s);
    client.set_read_timeout(20s);
    if (tls_)
        client.set_ca_cert_path((data_dir_.parent_path() / "cert.pem").c_str());
    return client;
}

std::string CatalogueServer::PostgresDatabase(const std::string& name)
{
    static std::atomic<int> made{0};
    TempDir logs;
    // The process and a count make it fresh, whatever ran before on the same server.
    return PostgresDatabaseNamed(name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++made), logs.path());
}

ExitResult CatalogueServer::RunToExit(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env)
{
    TempDir logs;
    ExitResult result;
    result.exit_code = ChildProcess::Run(CommandLine(args), {env, logs.path() / "out", logs.path() / "err", {}}, 20s);
    result.out = ReadAll(logs.path() / "out");
    result.err = ReadAll(logs.path() / "err");
    return result;
}

} // namespace velmoro::test
