/*
 * Turns the command line into one of four outcomes: filled options, the help text, a request for
 * the version, or an error message. CLI11 writes the values straight into the fields of a local
 * ServiceOptions and checks each one alone as it parses. Rules that tie options together or look
 * inside an address run after that, on the final values. Parse prints nothing and does not exit,
 * so the caller decides what each outcome means. RequestThreads settles the number of threads
 * afterwards, from the option or from the machine.
 */
#include "server/ServiceOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string_view>
#include <thread>

namespace catalogue {

std::size_t ServiceOptions::RequestThreads() const
{
    // 0 can only be the default, since --threads accepts 1 to 256.
    if (threads > 0)
        return static_cast<std::size_t>(threads);
    // hardware_concurrency may return 0 when the count is unknown, which gives 4 here, as 2 cores
    // do; 16 cores give 16. The type is spelled out because the two arguments differ in type.
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

ServiceOptions::Parsed ServiceOptions::Parse(int argc, const char* const* argv)
{
    // An option that is not given leaves its field alone, so the defaults are the initialisers in
    // the header; the defaults named in the help texts below must be kept equal to them by hand.
    ServiceOptions o;
    CLI::App app{"Serves the Velmoro catalogue (JSON API, pictures and 3D model bundles) from an SQLite\n"
                 "database in DIR, which is created and filled with demo data on first start.",
                 "velmoro-catalogue"};
    app.set_help_flag("-h,--help", "Print this help and exit");
    // CLI11 wants a text here, but it is not shown: the flag ends as an empty Version, and the
    // caller prints the number.
    app.set_version_flag("--version", std::string("velmoro-catalogue"), "Print the version and exit");
    // A CLI11 check accepts by returning an empty text and refuses by returning a message.
    // Refusing empty values keeps "given but empty" apart from "not given", which the code after
    // parsing tells by an empty field.
    const CLI::Validator not_empty([](const std::string& value) { return value.empty() ? "needs a value" : ""; }, "",
                                   "not empty");
    app.add_option("--data", o.data_dir, "Folder for the database and generated media")
        ->type_name("DIR")
        ->required()
        ->check(not_empty);
    app.add_option("--database", o.database_url,
                   "The database instead: sqlite:PATH (default sqlite:DIR/catalogue.db) or postgresql://..., "
                   "shared by every instance of a cluster")
        ->type_name("URL")
        ->check(not_empty);
    app.add_option("--host", o.host, "Address to listen on (default 127.0.0.1)")
        ->type_name("ADDRESS")
        ->check(not_empty);
    app.add_option("--port", o.port, "Port to listen on (default 8765)")->type_name("N")->check(CLI::Range(0, 65535));
    app.add_option("--cert", o.cert_file, "Serve HTTPS with this PEM certificate (with --key)")
        ->type_name("FILE")
        ->check(not_empty);
    app.add_option("--key", o.key_file, "The certificate's PEM private key")->type_name("FILE")->check(not_empty);
    app.add_option("--public-url", o.public_url,
                   "Address clients reach the service under, used in the picture and bundle addresses "
                   "(default scheme://host:port)")
        ->type_name("URL")
        ->check(not_empty);
    app.add_option("--page-size", o.page_size, "Entries per page of every list (default 6)")
        ->type_name("N")
        ->check(CLI::Range(1, 100));
    // The bounds are 64-bit like the field; the upper one is 31,536,000 seconds, 365 days.
    app.add_option("--access-ttl", o.access_ttl, "Lifetime of access tokens (default 3600)")
        ->type_name("SECONDS")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{365LL * 24 * 3600}));
    app.add_option("--refresh-ttl", o.refresh_ttl, "Lifetime of refresh tokens (default 2592000)")
        ->type_name("SECONDS")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{10 * 365LL * 24 * 3600}));
    app.add_option("--demo-password-file", o.demo_password_file,
                   "Password of the demo account, first line of FILE (else VELMORO_DEMO_PASSWORD, else one is "
                   "generated)")
        ->type_name("FILE")
        ->check(not_empty);
    app.add_option("--threads", o.threads,
                   "Threads answering requests (default: the number of cores, at least 4); connections do not "
                   "hold a thread")
        ->type_name("N")
        ->check(CLI::Range(1, 256));
    // Log-ins and sign-ups each get this many, so the default of 2 allows 4 hashes at once, 256
    // MiB together.
    app.add_option("--hash-threads", o.hash_threads,
                   "Password hashes run at once for log-ins, and as many for sign-ups, 64 MiB each (default 2)")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
    app.add_option("--sign-ups-per-hour", o.sign_ups_per_hour,
                   "Sign-ups one client address may make in an hour, all at once if it likes (default 10)")
        ->type_name("N")
        ->check(CLI::Range(1, 1'000'000));
    app.add_option("--request-timeout", o.request_timeout, "Time a request may take to arrive whole (default 10)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600));
    app.add_option("--idle-timeout", o.idle_timeout, "Time a connection may wait between requests (default 5)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600));
    app.add_option("--max-connections", o.max_connections,
                   "Open connections; beyond it the one waiting longest for its request is closed (default 4096)")
        ->type_name("N")
        ->check(CLI::Range(16, 1'000'000));
    bool no_access_log = false;
    app.add_flag("--no-access-log", no_access_log,
                 "No line on standard error for each request (errors are still logged)");
    // Help and version arrive as exceptions derived from ParseError, so their handlers must stand
    // before the general one or both would be reported as errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return Help{app.help()};
    } catch (const CLI::CallForVersion&) {
        return Version{};
    } catch (const CLI::ParseError& error) {
        return Error{error.what()};
    }
    o.access_log = !no_access_log;
    // A DIR of "data" gives sqlite:data/catalogue.db. The prefix "sqlite:" is 7 characters long,
    // so a longer value is needed for there to be a path at all.
    if (o.database_url.empty()) {
        o.database_url = "sqlite:" + o.data_dir + "/catalogue.db";
    } else if (!(o.database_url.starts_with("sqlite:") && o.database_url.size() > 7) &&
               !o.database_url.starts_with("postgresql://") && !o.database_url.starts_with("postgres://")) {
        return Error{"--database must be sqlite:PATH or postgresql://..."};
    }
    // True when exactly one of the two is set; the rest of the service can then take either one as
    // a sign of HTTPS.
    if (o.cert_file.empty() != o.key_file.empty())
        return Error{"--cert and --key go together"};
    if (!o.public_url.empty()) {
        const std::string_view url = o.public_url;
        if (url.substr(0, 7) != "http://" && url.substr(0, 8) != "https://") {
            return Error{"--public-url must start with http:// or https://"};
        }
        // Paths are appended to this address, so a "?" or "#" in it would swallow them into the
        // query or fragment. The cast matters where char is signed: bytes from 0x80 up would be
        // negative there and be refused as control characters.
        for (char c : url) {
            if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\\' || c == '?' || c == '#') {
                return Error{"--public-url must be a plain address without spaces, query or fragment"};
            }
        }
        // A value ending in "/app//" ends in "/app" afterwards, so that appended paths bring the
        // only slash. This shortens the string under the view `url`, which must not be used from
        // here on.
        while (!o.public_url.empty() && o.public_url.back() == '/')
            o.public_url.pop_back();
    }
    return o;
}

} // namespace catalogue
