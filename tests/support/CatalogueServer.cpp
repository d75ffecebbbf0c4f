#include "tests/support/CatalogueServer.h"

#include "tests/support/FreeLoopbackPort.h"

#include <httplib.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace velmoro::test {
namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> CommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VELMORO_CATALOGUE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

CatalogueServer::CatalogueServer(std::vector<std::string> args, std::map<std::string, std::string> env)
    : args_(std::move(args)), env_(std::move(env)) {
  owned_dir_.emplace();
  data_dir_ = owned_dir_->path() / "data";
  logs_ = owned_dir_->path();
}

CatalogueServer::CatalogueServer(const std::filesystem::path& data_dir, std::vector<std::string> args,
                                 std::map<std::string, std::string> env)
    : args_(std::move(args)), env_(std::move(env)) {
  owned_dir_.emplace();
  data_dir_ = data_dir;
  logs_ = owned_dir_->path();
}

CatalogueServer::~CatalogueServer() {
  if (process_.running()) Stop(SIGKILL);
}

bool CatalogueServer::Start(bool tls) {
  tls_ = tls;
  // A port found free can be taken by someone else before the service binds it: try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreeLoopbackPort();
    std::vector<std::string> args{"--data", data_dir_.string(), "--port", std::to_string(port_)};
    args.insert(args.end(), args_.begin(), args_.end());
    if (!process_.Start(CommandLine(args), {env_, logs_ / "stdout.txt", logs_ / "stderr.txt", {}})) return false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (process_.Wait(0ms)) break;  // exited: maybe the port was taken
      auto client = Client();
      client.set_connection_timeout(1s);
      if (auto res = client.Get("/api/categories"); res && res->status == 200) return true;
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

std::string CatalogueServer::Stdout() const { return ReadAll(logs_ / "stdout.txt"); }
std::string CatalogueServer::Stderr() const { return ReadAll(logs_ / "stderr.txt"); }

httplib::Client CatalogueServer::Client() const {
  httplib::Client client(base_url());
  client.set_connection_timeout(5s);
  client.set_read_timeout(20s);
  if (tls_) client.set_ca_cert_path((data_dir_.parent_path() / "cert.pem").c_str());
  return client;
}

ExitResult CatalogueServer::RunToExit(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env) {
  TempDir logs;
  ExitResult result;
  result.exit_code = ChildProcess::Run(CommandLine(args), {env, logs.path() / "out", logs.path() / "err", {}}, 20s);
  result.out = ReadAll(logs.path() / "out");
  result.err = ReadAll(logs.path() / "err");
  return result;
}

}  // namespace velmoro::test
