#pragma once
// Runs the real velmoro-catalogue binary for a test: on a free loopback port, with its own
// temporary data folder, its output kept in files there. Every wait is bounded.

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace catalogue_test {

using Json = nlohmann::json;

// A temporary folder removed with everything in it when this goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ExitResult {
  int exit_code = -1;  // -1: did not exit in time (and was killed)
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

  int port() const { return port_; }
  std::string base_url() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::string Stdout() const;
  std::string Stderr() const;

  httplib::Client Client() const;

  // Runs the binary with exactly `args` until it exits (at most 20 s).
  static ExitResult RunToExit(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

 private:
  std::optional<TempDir> owned_dir_;
  std::filesystem::path data_dir_;
  std::filesystem::path logs_;
  std::vector<std::string> args_;
  std::map<std::string, std::string> env_;
  int pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

// ---- Small helpers the tests share ----

// Runs a program found on PATH, e.g. {"openssl", ...}, to its end (at most 60 s); its exit code.
int RunCommand(const std::vector<std::string>& command);

// Parses a body as JSON; a test failure (and null) when it is not JSON.
Json ParseJson(const httplib::Result& result);
// GET with the app's headers; `token` empty sends "Bearer " alone, as the app does logged out.
httplib::Result GetWithToken(httplib::Client& client, const std::string& path, const std::string& token);
httplib::Result PostForm(httplib::Client& client, const std::string& path, const httplib::Params& form,
                         const std::string& token = {}, bool send_token = false);
// Registers a fresh user and returns its sign-up answer.
Json Register(httplib::Client& client, const std::string& name, const std::string& email,
              const std::string& password = "correct horse battery");

}  // namespace catalogue_test
