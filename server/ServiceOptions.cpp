#include "server/ServiceOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <thread>

namespace catalogue {
namespace {

bool ParseInt(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out)
{
    if (text.empty())
        return false;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end && out >= low && out <= high;
}

} // namespace

std::size_t ServiceOptions::RequestThreads() const
{
    if (threads > 0)
        return static_cast<std::size_t>(threads);
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

const char* ServiceOptions::Usage()
{
    return "Usage: velmoro-catalogue --data DIR [options]\n"
           "\n"
           "Serves the Velmoro catalogue (JSON API, pictures and 3D model bundles) from an SQLite\n"
           "database in DIR, which is created and filled with demo data on first start.\n"
           "\n"
           "  --data DIR                 folder for the database and generated media (required)\n"
           "  --database URL             the database instead: sqlite:PATH (default\n"
           "                             sqlite:DIR/catalogue.db) or postgresql://..., shared\n"
           "                             by every instance of a cluster\n"
           "  --host ADDRESS             address to listen on (default 127.0.0.1)\n"
           "  --port N                   port to listen on (default 8765)\n"
           "  --cert FILE --key FILE     serve HTTPS with this PEM certificate and private key\n"
           "  --public-url URL           address clients reach the service under, used in the\n"
           "                             picture and bundle addresses (default scheme://host:port)\n"
           "  --page-size N              entries per page of every list (default 6)\n"
           "  --access-ttl SECONDS       lifetime of access tokens (default 3600)\n"
           "  --refresh-ttl SECONDS      lifetime of refresh tokens (default 2592000)\n"
           "  --demo-password-file FILE  password of the demo account, first line of FILE\n"
           "                             (else VELMORO_DEMO_PASSWORD, else one is generated)\n"
           "  --threads N                threads answering requests (default: the number of\n"
           "                             cores, at least 4); connections do not hold a thread\n"
           "  --hash-threads N           password hashes run at once for log-ins, and as many\n"
           "                             for sign-ups, 64 MiB each (default 2)\n"
           "  --sign-ups-per-hour N      sign-ups one client address may make in an hour, all\n"
           "                             at once if it likes (default 10)\n"
           "  --request-timeout SECONDS  time a request may take to arrive whole (default 10)\n"
           "  --idle-timeout SECONDS     time a connection may wait between requests (default 5)\n"
           "  --max-connections N        open connections; beyond it the one waiting longest for\n"
           "                             its request is closed (default 4096)\n"
           "  --no-access-log            no line on standard error for each request (errors\n"
           "                             are still logged)\n"
           "  --help, --version\n";
}

ServiceOptions::Parsed ServiceOptions::Parse(int argc, const char* const* argv)
{
    ServiceOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return Help{};
        if (arg == "--version")
            return Version{};
        if (arg == "--no-access-log") {
            o.access_log = false;
            continue;
        }
        if (arg.substr(0, 2) != "--")
            return Error{"unexpected argument '" + std::string(arg) + "'"};
        std::string_view name = arg;
        std::string_view value;
        bool has_value = false;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        auto take = [&]() -> bool {
            if (has_value)
                return true;
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        auto number = [&](std::int64_t low, std::int64_t high, std::int64_t& out) -> std::variant<bool, Error> {
            if (!take())
                return Error{std::string(name) + " needs a value"};
            if (!ParseInt(value, low, high, out)) {
                return Error{std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + std::string(value) + "'"};
            }
            return true;
        };
        std::int64_t n = 0;
        if (name == "--data" || name == "--host" || name == "--cert" || name == "--key" || name == "--public-url" ||
            name == "--demo-password-file" || name == "--database") {
            if (!take() || value.empty())
                return Error{std::string(name) + " needs a value"};
            if (name == "--data")
                o.data_dir = value;
            if (name == "--host")
                o.host = value;
            if (name == "--cert")
                o.cert_file = value;
            if (name == "--key")
                o.key_file = value;
            if (name == "--public-url")
                o.public_url = value;
            if (name == "--demo-password-file")
                o.demo_password_file = value;
            if (name == "--database")
                o.database_url = value;
            continue;
        }
        std::variant<bool, Error> result = Error{"unknown option '" + std::string(name) + "'"};
        if (name == "--port") {
            result = number(0, 65535, n);
            o.port = static_cast<int>(n);
        } else if (name == "--page-size") {
            result = number(1, 100, n);
            o.page_size = static_cast<int>(n);
        } else if (name == "--access-ttl") {
            result = number(1, 365LL * 24 * 3600, n);
            o.access_ttl = n;
        } else if (name == "--refresh-ttl") {
            result = number(1, 10 * 365LL * 24 * 3600, n);
            o.refresh_ttl = n;
        } else if (name == "--threads") {
            result = number(1, 256, n);
            o.threads = static_cast<int>(n);
        } else if (name == "--hash-threads") {
            result = number(1, 64, n);
            o.hash_threads = static_cast<int>(n);
        } else if (name == "--request-timeout") {
            result = number(1, 3600, n);
            o.request_timeout = static_cast<int>(n);
        } else if (name == "--idle-timeout") {
            result = number(1, 3600, n);
            o.idle_timeout = static_cast<int>(n);
        } else if (name == "--sign-ups-per-hour") {
            result = number(1, 1'000'000, n);
            o.sign_ups_per_hour = static_cast<int>(n);
        } else if (name == "--max-connections") {
            result = number(16, 1'000'000, n);
            o.max_connections = static_cast<int>(n);
        }
        if (auto* error = std::get_if<Error>(&result))
            return *error;
    }
    if (o.data_dir.empty())
        return Error{"--data DIR is required"};
    if (o.database_url.empty()) {
        o.database_url = "sqlite:" + o.data_dir + "/catalogue.db";
    } else if (!(o.database_url.starts_with("sqlite:") && o.database_url.size() > 7) &&
               !o.database_url.starts_with("postgresql://") && !o.database_url.starts_with("postgres://")) {
        return Error{"--database must be sqlite:PATH or postgresql://..."};
    }
    if (o.cert_file.empty() != o.key_file.empty())
        return Error{"--cert and --key go together"};
    if (!o.public_url.empty()) {
        const std::string_view url = o.public_url;
        if (url.substr(0, 7) != "http://" && url.substr(0, 8) != "https://") {
            return Error{"--public-url must start with http:// or https://"};
        }
        for (char c : url) {
            if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\\' || c == '?' || c == '#') {
                return Error{"--public-url must be a plain address without spaces, query or fragment"};
            }
        }
        while (!o.public_url.empty() && o.public_url.back() == '/')
            o.public_url.pop_back();
    }
    return o;
}

} // namespace catalogue
