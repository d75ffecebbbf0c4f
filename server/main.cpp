// velmoro-catalogue: the reference catalogue service of the Velmoro app.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server/AccountService.h"
#include "server/AccountStore.h"
#include "server/CatalogueService.h"
#include "server/CatalogueStore.h"
#include "server/Credentials.h"
#include "server/Database.h"
#include "server/DemoCatalogue.h"
#include "server/MediaLibrary.h"
#include "server/Schema.h"
#include "server/ServiceOptions.h"

#ifdef VELMORO_TEST_CLOCK
#include "tests/server/TestClock.h"
#endif

#ifndef VELMORO_VERSION
#define VELMORO_VERSION "dev"
#endif

namespace {

using catalogue::ServiceOptions;

// Returns the exit code so that main can write `return Fail(...)` and still destroy what it has
// built. Code 2 goes with the options and what they name (files, folder, password, database), 1
// with other failures.
int Fail(const std::string& message, int code = 1)
{
    std::fprintf(stderr, "velmoro-catalogue: %s\n", message.c_str());
    return code;
}

// The data folder must exist (it is created if missing) and take new files. It holds password
// hashes and token digests, so it is the owner's alone, also when an older version made it
// readable by others.
bool PrepareDataFolder(const std::filesystem::path& dir, std::string& error)
{
    // The overloads that take an error code do not throw on file system errors, which nothing in
    // main would catch. Each call sets it anew, so it must be read before the next one.
    std::error_code ec;
    // If the path cannot even be examined, exists() is false and create_directories below reports
    // the reason.
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
        error = "the data folder '" + dir.string() + "' is not a folder";
        return false;
    }
    // For a folder that is already there this returns false without an error, so the code is
    // tested and not the result.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the data folder '" + dir.string() + "': " + ec.message();
        return false;
    }
    // Creating files in a folder takes the search permission (X) as well as write.
    if (::access(dir.c_str(), R_OK | W_OK | X_OK) != 0) {
        error = "the data folder '" + dir.string() + "' is not writable";
        return false;
    }
    // Replaces the whole mode with 0700 rather than removing single bits. A failure only warns:
    // the folder was just found usable, and a process may write to a folder it does not own but
    // cannot change its mode.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    if (ec)
        std::fprintf(stderr, "velmoro-catalogue: cannot make the data folder '%s' private: %s\n", dir.c_str(),
                     ec.message().c_str());
    return true;
}

// `source` points at string literals, so it needs no owner. It also decides at the end of main
// whether the password itself is printed.
struct DemoPassword {
    std::string value;
    const char* source = nullptr; // null: generated now
};

// The file comes first, then the environment, then a new password. A file that was named but
// cannot be read is an error, the one case that returns nothing, and does not fall through to the
// other sources.
std::optional<DemoPassword> ReadDemoPassword(const ServiceOptions& options, std::string& error)
{
    if (!options.demo_password_file.empty()) {
        std::ifstream in(options.demo_password_file);
        std::string line;
        // An empty file fails here too, as getline finds nothing to extract. A blank first line is
        // read as an empty password, which main's length check then refuses.
        if (!in || !std::getline(in, line)) {
            error = "cannot read the demo password from '" + options.demo_password_file + "'";
            return std::nullopt;
        }
        // getline removes the "\n" but leaves the "\r" of a Windows line end. Trailing spaces go
        // as well, so a password from a file cannot end in one; the environment's value is taken
        // unchanged.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        return DemoPassword{line, "--demo-password-file"};
    }
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("VELMORO_DEMO_PASSWORD"); env != nullptr && *env != '\0') {
        return DemoPassword{env, "VELMORO_DEMO_PASSWORD"};
    }
    return DemoPassword{catalogue::Credentials::NewPassword(), nullptr};
}

} // namespace

// The order of the start matters: signal mask and umask, options, hashing helpers, data folder,
// pool, tables and demo data, then the service. The service is declared last and so destroyed
// first, before the media, accounts and pool it was given.
int main(int argc, char** argv)
{
    // Block the stop signals before any thread exists, so every thread inherits the mask and
    // the service's stopper thread alone receives them. A peer closing early must not kill us.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Into a pipe or file stdout would otherwise be fully buffered, and the start's lines could
    // stay unseen while the service runs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Everything the service writes (the database and its journal, the media it makes) is for
    // its own user only.
    ::umask(077);

    const auto parsed = ServiceOptions::Parse(argc, argv);
    if (const auto* help = std::get_if<ServiceOptions::Help>(&parsed)) {
        std::fputs(help->text.c_str(), stdout);
        return 0;
    }
    if (std::holds_alternative<ServiceOptions::Version>(parsed)) {
        std::printf("velmoro-catalogue %s\n", VELMORO_VERSION);
        return 0;
    }
    if (const auto* error = std::get_if<ServiceOptions::Error>(&parsed)) {
        std::fprintf(stderr, "velmoro-catalogue: %s\nTry 'velmoro-catalogue --help'.\n", error->message.c_str());
        return 2;
    }
    // The other three outcomes have returned by now, so this get cannot throw.
    ServiceOptions options = std::get<ServiceOptions>(parsed);

    if (!catalogue::Credentials::Initialise())
        return Fail("the cryptography library cannot be initialised");
    // Before any thread exists: the helpers are forked. One for each hashing thread.
    if (std::string why; !catalogue::Credentials::StartHelpers(2 * options.HashThreads(), why)) {
        // Not fatal: the start goes on without the helpers.
        std::fprintf(stderr, "velmoro-catalogue: passwords are hashed in the service's own process (%s)\n",
                     why.c_str());
    }
    // Parse lets the certificate and key through only together, so testing one is enough. Checking
    // here reports an unreadable file before the data folder or database is touched.
    if (!options.cert_file.empty()) {
        for (const std::string& file : {options.cert_file, options.key_file}) {
            if (::access(file.c_str(), R_OK) != 0)
                return Fail("cannot read '" + file + "'", 2);
        }
    }

    std::string error;
    const std::filesystem::path data = options.data_dir;
    if (!PrepareDataFolder(data, error))
        return Fail(error, 2);
    auto demo_password = ReadDemoPassword(options, error);
    if (!demo_password)
        return Fail(error, 2);
    if (demo_password->value.size() < 8)
        return Fail("the demo password must have at least 8 characters", 2);

    // One connection for each request thread, one for each hashing thread of log-ins and of
    // sign-ups, and 2 more: 8 request threads and the default 2 hashing threads make 8 + 4 + 2 =
    // 14.
    auto pool = catalogue::ConnectionPool::Open(options.database_url,
                                                options.RequestThreads() + 2 * options.HashThreads() + 2, error);
    // Messages name the database through ShownDatabase instead of the raw option, because a
    // postgresql address can carry a password.
    if (!pool)
        return Fail("cannot open the database " + catalogue::ShownDatabase(options.database_url) + ": " + error, 2);

#ifdef VELMORO_TEST_CLOCK
    const catalogue::Clock clock = catalogue::test::ClockMovedOnBy(std::getenv("VELMORO_TEST_CLOCK"));
#else
    const catalogue::Clock clock = catalogue::WallClockMs;
#endif
    catalogue::AccountService accounts(*pool, options.access_ttl, options.refresh_ttl, options.sign_ups_per_hour,
                                       clock);
    // The connection is held only inside this block and is let go before the service runs. The
    // migration comes first because the seeding and the account lookup need its tables.
    try {
        auto db = pool->Acquire();
        catalogue::Schema::Migrate(*db);
        const auto hash = catalogue::Credentials::HashPassword(demo_password->value);
        if (!hash)
            return Fail("cannot hash the demo password (out of memory)");
        const auto now = accounts.NowMs();
        if (catalogue::DemoCatalogue::SeedIfEmpty(*db, *hash, now)) {
            std::printf("Seeded the demo catalogue in %s\n", catalogue::ShownDatabase(options.database_url).c_str());
        } else if (auto demo = catalogue::AccountStore(*db).FindByEmail(catalogue::DemoCatalogue::kDemoEmail)) {
            // The database was already filled, so the demo account still has the hash of an
            // earlier start. Storing this run's hash makes the password announced below the one
            // that works. If the account no longer exists, it is not made again.
            catalogue::AccountStore(*db).SetPasswordHash(demo->user.id, *hash);
        }
    } catch (const catalogue::DatabaseError& e) {
        return Fail("cannot prepare the database " + catalogue::ShownDatabase(options.database_url) + ": " + e.what(),
                    2);
    }

#ifdef VELMORO_TEST_CLOCK
    // Tests stand in another generators' version, as a release that draws differently would.
    const char* generation = std::getenv("VELMORO_TEST_MEDIA_GENERATION");
    catalogue::MediaLibrary media(data / "media", *pool, generation != nullptr ? generation : "");
#else
    catalogue::MediaLibrary media(data / "media", *pool);
#endif
    catalogue::CatalogueService service(options, *pool, accounts, media);
    // The hashes of the start are made; from now on the catalogue's answers come first.
    catalogue::Credentials::LowerHelpers();
    // Run hands the address to this function, as the port may be known only once it is bound; its
    // result is the exit code. The captures by reference hold because main's locals outlive the
    // call.
    return service.Run([&](const std::string& url) {
        std::printf("velmoro-catalogue %s serving %s (data in %s)\n", VELMORO_VERSION, url.c_str(), data.c_str());
        // Only a generated password is printed, since nobody could learn it otherwise; for a
        // supplied one just the source is named.
        if (demo_password->source == nullptr) {
            std::printf("Demo account: %s  password: %s  (generated for this run)\n",
                        std::string(catalogue::DemoCatalogue::kDemoEmail).c_str(), demo_password->value.c_str());
        } else {
            std::printf("Demo account: %s  password: from %s\n",
                        std::string(catalogue::DemoCatalogue::kDemoEmail).c_str(), demo_password->source);
        }
        std::fflush(stdout);
    });
}
