#pragma once
// The command line of velmoro-catalogue.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace catalogue {

struct ServiceOptions {
  std::string data_dir;
  std::string host = "127.0.0.1";
  int port = 8765;
  std::string cert_file;  // both set: HTTPS; both empty: plain HTTP
  std::string key_file;
  // Picture and bundle addresses start with this (no trailing "/"). Empty: scheme://host:port
  // as bound, filled in once the port is known.
  std::string public_url;
  int page_size = 6;
  std::int64_t access_ttl = 3600;           // seconds
  std::int64_t refresh_ttl = 30 * 24 * 3600;  // seconds
  std::string demo_password_file;
  int threads = 0;  // 0: by the machine's cores

  // Requests are served one connection per thread, so this also bounds open connections.
  std::size_t RequestThreads() const;

  struct Help {};     // --help: print Usage() and stop
  struct Version {};  // --version
  struct Error {
    std::string message;
  };
  using Parsed = std::variant<ServiceOptions, Help, Version, Error>;

  static Parsed Parse(int argc, const char* const* argv);
  static const char* Usage();
};

}  // namespace catalogue
