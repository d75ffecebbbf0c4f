#pragma once
// The command line of velmoro-catalogue, read by CLI11.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace catalogue {

struct ServiceOptions {
    std::string data_dir;
    std::string database_url; // filled from data_dir when not given
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string cert_file; // both set: HTTPS; both empty: plain HTTP
    std::string key_file;
    // Picture and bundle addresses start with this (no trailing "/"). Empty: scheme://host:port
    // as bound, filled in once the port is known.
    std::string public_url;
    int page_size = 6;
    std::int64_t access_ttl = 3600; // seconds
    std::int64_t refresh_ttl = 30 * 24 * 3600; // seconds
    std::string demo_password_file;
    int threads = 0; // 0: by the machine's cores
    int hash_threads = 2; // password hashes at once; each takes 64 MiB while it runs
    int request_timeout = 10; // seconds from a request's first byte to its last
    int idle_timeout = 5; // seconds a connection may wait between requests
    int max_connections = 4096;
    bool access_log = true; // a line on standard error for every request
    int sign_ups_per_hour = 10; // from one client address, all at once if it likes

    // Threads that run the catalogue's handlers. Connections do not hold a thread.
    std::size_t RequestThreads() const;
    // Threads that hash passwords (sign-up and log-in).
    std::size_t HashThreads() const { return static_cast<std::size_t>(hash_threads); }

    struct Help { // --help: print the text and stop
        std::string text;
    };
    struct Version {}; // --version
    struct Error {
        std::string message;
    };
    using Parsed = std::variant<ServiceOptions, Help, Version, Error>;

    static Parsed Parse(int argc, const char* const* argv);
};

} // namespace catalogue
