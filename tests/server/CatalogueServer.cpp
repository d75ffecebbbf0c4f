/*
 * Starts a service binary as a child process, waits until it answers over HTTP, and stops it
 * again. Start picks a port, spawns the child and polls it through Client(); Stop signals it and
 * collects its exit code. Both rest on WaitFor and share pid_: above zero it means a child still
 * to be reaped, so stop a running one before calling Start again, which overwrites pid_. Output
 * goes to files that can be read during the run or after it. The free functions at the end send
 * requests and parse the answers.
 */
#include "tests/server/CatalogueServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace catalogue_test {
namespace {

using namespace std::chrono_literals;

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before returning so the child can bind the number itself. The result is 0 when
// either call fails.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Spawns `program` (looked up on PATH) with stdout and stderr into files; the pid or -1.
int SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& out,
                 const std::filesystem::path& err) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of argv_text, so that vector has to be complete first:
  // growing it later could move the strings and leave argv dangling.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // An inherited entry gives way to one with the same key in `env`, so the child does not see
    // the key twice. With env {"LANG": "C"}, an inherited "LANG=en_US" is dropped here and
    // "LANG=C" is added below.
    if (!env.contains(key)) env_text.push_back(entry);
  }
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::filesystem::path& out, const std::filesystem::path& err) {
  return SpawnProgram(VELMORO_CATALOGUE_BINARY, args, env, out, err);
}

// Waits up to `limit` for the process; its exit code, or nullopt while it still runs.
std::optional<int> WaitFor(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    // WNOHANG makes waitpid return 0 at once while the child runs. The call comes before the
    // deadline test, so a limit of 0ms still looks once.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A death by signal is reported the way shells do it: SIGKILL, number 9, gives 137. The child
    // is now reaped, so its pid must not be waited for or signalled again.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmoro-catalogue-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's in place, hence the mutable string.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors go to ec, since an exception leaving a destructor would end the test program.
  std::filesystem::remove_all(path_, ec);
}

CatalogueServer::CatalogueServer(std::vector<std::string> args, std::map<std::string, std::string> env)
    : args_(std::move(args)), env_(std::move(env)) {
  owned_dir_.emplace();
  data_dir_ = owned_dir_->path() / "data";
  logs_ = owned_dir_->path();
}

CatalogueServer::CatalogueServer(const std::filesystem::path& data_dir, std::vector<std::string> args,
                                 std::map<std::string, std::string> env)
    : args_(std::move(args)), env_(std::move(env)) {
  // The logs get a temporary folder of their own here too; the caller's data folder lies outside
  // it and outlives this object.
  owned_dir_.emplace();
  data_dir_ = data_dir;
  logs_ = owned_dir_->path();
}

CatalogueServer::~CatalogueServer() {
  // Members are destroyed after this body, so the child is stopped before owned_dir_ deletes the
  // folder with its output.
  if (pid_ > 0) Stop(SIGKILL);
}

bool CatalogueServer::Start(bool tls) {
  tls_ = tls;
  // A port found free can be taken by someone else before the service binds it: try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreePort();
    std::vector<std::string> args{"--data", data_dir_.string(), "--port", std::to_string(port_)};
    args.insert(args.end(), args_.begin(), args_.end());
    pid_ = Spawn(args, env_, logs_ / "stdout.txt", logs_ / "stderr.txt");
    if (pid_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (WaitFor(pid_, 0ms)) {
        // WaitFor has reaped the child. Clearing pid_ skips the kill below, which could hit a
        // reused number, and lets the next attempt run with a new port.
        pid_ = -1;
        break;  // exited: maybe the port was taken
      }
      auto client = Client();
      client.set_connection_timeout(1s);
      if (auto res = client.Get("/api/categories"); res && res->status == 200) return true;
      std::this_thread::sleep_for(50ms);
    }
    if (pid_ > 0) {
      Stop(SIGKILL);
      return false;
    }
  }
  return false;
}

int CatalogueServer::Stop(int signal_number) {
  // kill() takes 0 or a negative pid as a whole group of processes, so such a value must not get
  // past this line.
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal_number);
  auto code = WaitFor(pid_, 10s);
  if (!code) {
    ::kill(pid_, SIGKILL);
    WaitFor(pid_, 5s);
  }
  pid_ = -1;
  // A child that had to be killed after the 10 s gives -1, not 137: the result of the second wait
  // is not kept.
  return code.value_or(-1);
}

std::string CatalogueServer::Stdout() const { return ReadAll(logs_ / "stdout.txt"); }
std::string CatalogueServer::Stderr() const { return ReadAll(logs_ / "stderr.txt"); }

httplib::Client CatalogueServer::Client() const {
  httplib::Client client(base_url());
  client.set_connection_timeout(5s);
  client.set_read_timeout(20s);
  // The certificate is looked up beside the data folder: for /tmp/x/data it is /tmp/x/cert.pem,
  // which has to be put there by the test.
  if (tls_) client.set_ca_cert_path((data_dir_.parent_path() / "cert.pem").c_str());
  return client;
}

ExitResult CatalogueServer::RunToExit(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env) {
  TempDir logs;
  ExitResult result;
  const int pid = Spawn(args, env, logs.path() / "out", logs.path() / "err");
  if (pid < 0) return result;
  auto code = WaitFor(pid, 20s);
  if (!code) {
    ::kill(pid, SIGKILL);
    WaitFor(pid, 5s);
  }
  result.exit_code = code.value_or(-1);
  // The output is copied into the result now, because `logs` deletes its folder on return.
  result.out = ReadAll(logs.path() / "out");
  result.err = ReadAll(logs.path() / "err");
  return result;
}

int RunCommand(const std::vector<std::string>& command) {
  TempDir logs;
  // at(0) throws std::out_of_range for an empty command.
  const int pid = SpawnProgram(command.at(0), {command.begin() + 1, command.end()}, {}, logs.path() / "out",
                               logs.path() / "err");
  if (pid < 0) return -1;
  auto code = WaitFor(pid, 60s);
  if (!code) {
    ::kill(pid, SIGKILL);
    WaitFor(pid, 5s);
  }
  return code.value_or(-1);
}

Json ParseJson(const httplib::Result& result) {
  if (!result) {
    // ADD_FAILURE marks the test as failed but does not stop it, so callers go on with a null
    // value.
    ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
    return nullptr;
  }
  // With the last argument false, bad input gives a discarded value instead of an exception.
  Json body = Json::parse(result->body, nullptr, false);
  if (body.is_discarded()) {
    ADD_FAILURE() << "not JSON: " << result->body.substr(0, 200);
    return nullptr;
  }
  return body;
}

httplib::Result GetWithToken(httplib::Client& client, const std::string& path, const std::string& token) {
  return client.Get(path, {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}});
}

httplib::Result PostForm(httplib::Client& client, const std::string& path, const httplib::Params& form,
                         const std::string& token, bool send_token) {
  httplib::Headers headers;
  if (send_token) headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
  return client.Post(path, headers, form);
}

Json Register(httplib::Client& client, const std::string& name, const std::string& email,
              const std::string& password) {
  return ParseJson(PostForm(client, "/api/register",
                            {{"name", name}, {"email", email}, {"password", password}, {"c_password", password}}));
}

}  // namespace catalogue_test
