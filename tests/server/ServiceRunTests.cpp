// How the service runs: its command line, data folder, demo password, stop signals, request
// log, limits, HTTPS and restarts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "tests/support/CatalogueRequests.h"

namespace velmoro::test {
namespace {

// One row of the bad-command-line table: the arguments of a single run, and a fragment that its
// standard error must contain. The fragment need not be the whole message, so wording around it
// can change without touching the table.
struct FlagCase {
    std::vector<std::string> args;
    const char* says; // part of the message on standard error
};

// Each row starts the program once and waits for it to exit, so a row whose flags were accepted
// would leave a running service instead of an exit code. Rows therefore need to hold at least one
// mistake that stops startup.
TEST(ServiceRun, BadFlagsAndUnusableDataFoldersExitNonZeroWithAMessage)
{
    TempDir dir;
    const std::string data = (dir.path() / "data").string();
    const std::string file = (dir.path() / "a-file").string();
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the first run. It serves as a regular file in places where a folder is needed: a path
    // such as a-file/below can be neither created nor opened.
    std::ofstream(file) << "not a folder";

    // Each row after the ones about --data itself gives a usable --data or a deliberately unusable
    // one, so that the fragment pins down the intended check. For example, 70000 is a well-formed
    // number but lies above 65535, while abc is not a number at all; the two rows cover parsing
    // and range separately.
    const FlagCase cases[] = {
        {{}, "--data is required"},
        {{"--data"}, "--data"},
        {{"--data", ""}, "needs a value"},
        {{"--data", data, "--port", "abc"}, "--port"},
        {{"--data", data, "--port", "70000"}, "not in range 0 to 65535"},
        {{"--data", data, "--page-size", "0"}, "--page-size"},
        {{"--data", data, "--access-ttl", "-5"}, "--access-ttl"},
        {{"--data", data, "--cert", file}, "--cert and --key go together"},
        {{"--data", data, "--cert", file + ".missing", "--key", file}, "cannot read"},
        {{"--data", data, "--public-url", "ftp://x"}, "--public-url"},
        {{"--data", data, "--frobnicate"}, "not expected: --frobnicate"},
        {{"--data", data, "--database", "mysql://127.0.0.1/shop"}, "--database must be"},
        {{"--data", data, "--database", "sqlite:"}, "--database must be"},
        {{"--data", data, "--database", "sqlite:" + file + "/below.db"}, "cannot open the database"},
        {{"--data", data, "extra"}, "not expected: extra"},
        {{"--data", file}, "not a folder"},
        {{"--data", file + "/below"}, "cannot create the data folder"},
        {{"--data", data, "--demo-password-file", file + ".missing"}, "cannot read the demo password"},
    };
    for (const FlagCase& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // The password here has 11 characters, above the minimum of 8 tested below, so it cannot
        // be the reason for a refusal. Any positive exit code passes; the message tells which
        // check fired.
        const ExitResult r = CatalogueServer::RunToExit(c.args, {{"VELMORO_DEMO_PASSWORD", "long enough"}});
        EXPECT_GT(r.exit_code, 0);
        EXPECT_NE(r.err.find("velmoro-catalogue: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A demo password that is too short is refused too.
    const ExitResult weak = CatalogueServer::RunToExit({"--data", data}, {{"VELMORO_DEMO_PASSWORD", "short"}});
    EXPECT_EQ(weak.exit_code, 2);
    EXPECT_NE(weak.err.find("at least 8"), std::string::npos) << weak.err;

    const ExitResult help = CatalogueServer::RunToExit({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--data DIR"), std::string::npos);
}

TEST(ServiceRun, APortInUseIsRefusedAndABurstOfConnectionsWaitsToBeAccepted)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();

    // A second service on the same port is told so, rather than sharing the port's connections.
    TempDir other;
    // The other service gets its own data folder, so the port is the one thing the two share and
    // the refusal can come from nothing else.
    ExitResult second = CatalogueServer::RunToExit(
        {"--data", (other.path() / "data").string(), "--port", std::to_string(server.port())},
        {{"VELMORO_DEMO_PASSWORD", CatalogueServer::kDemoPassword}});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;

    // While the service takes no connections (stopped), the system completes the handshakes of a
    // burst of clients and holds them for it; none is dropped to retry a second later.
    constexpr int kClients = 40;
    // SIGSTOP freezes the process but leaves its listening socket open in the kernel. From here to
    // the SIGCONT below there is no ASSERT, because a failed one would return from the test with
    // the service still frozen; failures are counted and checked afterwards.
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    std::vector<int> clients;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kClients; ++i) {
        // The sockets are non-blocking so that connect returns at once and the 40 handshakes
        // overlap. A blocking connect would wait for each in turn, and one dropped handshake would
        // hold up the rest.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        clients.push_back(fd);
    }
    // A loopback handshake with room in the queue completes at once; a dropped one is retried by
    // the client only after a second. The clients wait on one deadline well inside that second.
    int connected = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (int fd : clients) {
        // The remaining time is worked out anew for each socket, so the 500 ms cover the whole
        // burst and not each client. If 480 ms have gone, the next poll waits at most 20 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLOUT, 0};
        // Starts as a non-zero value, so a socket counts as connected only once getsockopt has
        // written 0 here.
        int error = -1;
        socklen_t length = sizeof error;
        // A negative timeout would make poll wait without limit, so a deadline already passed is
        // clamped to 0, which still checks the socket once. POLLOUT alone does not prove success,
        // since a failed connect wakes poll too; SO_ERROR tells the two apart.
        if (::poll(&entry, 1, static_cast<int>(std::max<long>(0, left.count()))) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            ++connected;
    }
    ::kill(server.pid(), SIGCONT);
    for (int fd : clients)
        ::close(fd);
    EXPECT_EQ(connected, kClients);

    // And the service goes on answering.
    auto answer = server.Client().Get("/api/brands");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST(ServiceRun, StopsCleanlyOnSigtermAndSigint)
{
    // A stopped service cannot be signalled again, so each signal gets a fresh one, along with its
    // own client.
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        CatalogueServer server;
        ASSERT_TRUE(server.Start()) << server.Stderr();
        // A keep-alive connection is open while the signal comes.
        auto client = server.Client();
        client.set_keep_alive(true);
        ASSERT_EQ(client.Get("/api/brands")->status, 200);
        // The client is still in scope here, so its idle connection stays open during the
        // shutdown. The service has to end with code 0 without waiting for that client to hang up.
        EXPECT_EQ(server.Stop(signal_number), 0) << server.Stderr();
        EXPECT_NE(server.Stderr().find("stopped"), std::string::npos);
    }
}

// Two runs share one data folder: the first makes up a password, the second reads one from a file.
// The account's address is taken from the first run's output and used again for the second.
TEST(ServiceRun, GeneratedDemoPasswordIsPrintedAndOpensTheDemoAccount)
{
    CatalogueServer server({}, {});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    // "Demo account: EMAIL  password: PASSWORD  (generated for this run)"
    const std::string out = server.Stdout();
    // If the text is missing, find returns npos, which min turns into the length of the output.
    // substr then gives an empty string instead of throwing, and the label check below fails with
    // the whole output shown.
    std::istringstream words(out.substr(std::min(out.size(), out.find("Demo account: "))));
    std::string skip, email, label, password;
    // The first two words, "Demo" and "account:", are dropped; the third is the address, the
    // fourth the label and the fifth the password.
    words >> skip >> skip >> email >> label >> password;
    ASSERT_EQ(label, "password:") << out;
    auto client = server.Client();
    const Json login = ParseJson(PostForm(client, "/api/login", {{"email", email}, {"password", password}}));
    EXPECT_EQ(login["error"], false) << login.dump();

    // A password from a file wins over a generated one, and is not printed.
    server.Stop();
    TempDir dir;
    const auto file = dir.path() / "demo-password";
    // The file ends in a newline, but the login below sends the password without one, so the
    // service has to leave the line end out of the password.
    std::ofstream(file) << "from-a-file-123\n";
    // Uses the folder of the first service, which is stopped by now, so the demo account already
    // exists with the generated password. The last check shows that the password from the file
    // replaces it and is not merely accepted beside it.
    CatalogueServer again(server.data_dir(), {"--demo-password-file", file.string()}, {});
    ASSERT_TRUE(again.Start()) << again.Stderr();
    EXPECT_EQ(again.Stdout().find("from-a-file-123"), std::string::npos);
    auto client2 = again.Client();
    EXPECT_EQ(ParseJson(PostForm(client2, "/api/login", {{"email", email}, {"password", "from-a-file-123"}}))["error"],
              false);
    EXPECT_EQ(ParseJson(PostForm(client2, "/api/login", {{"email", email}, {"password", password}}))["error"], true);
}

TEST(ServiceRun, RestartKeepsAccountsAndFavoritesAndSeedsOnlyOnce)
{
    // Declared before both services, so it is destroyed after them and the folder outlives each
    // process that uses it.
    TempDir dir;
    const auto data = dir.path() / "data";
    std::string token;
    {
        CatalogueServer first(data, {}, {{"VELMORO_DEMO_PASSWORD", CatalogueServer::kDemoPassword}});
        ASSERT_TRUE(first.Start()) << first.Stderr();
        auto client = first.Client();
        // This refresh token is kept for the second run. The login that follows opens another
        // session for the access token, and the kept token must still be good after it.
        token = Register(client, "Ada", "ada@example.com")["refresh_token"];
        const std::string access =
            ParseJson(PostForm(client, "/api/login",
                               {{"email", "ada@example.com"}, {"password", "correct horse battery"}}))["access_token"];
        PostForm(client, "/api/watches/12/add-favorite", {}, access, true);
        EXPECT_NE(first.Stdout().find("Seeded"), std::string::npos);
        EXPECT_EQ(first.Stop(), 0);
    }
    CatalogueServer second(data, {}, {{"VELMORO_DEMO_PASSWORD", CatalogueServer::kDemoPassword}});
    ASSERT_TRUE(second.Start()) << second.Stderr();
    EXPECT_EQ(second.Stdout().find("Seeded"), std::string::npos);
    auto client = second.Client();
    // Tokens survive the restart; the catalogue is not duplicated.
    const Json renewed = ParseJson(PostForm(client, "/api/refresh", {{"refresh_token", token}}));
    ASSERT_EQ(renewed["error"], false);
    const Json favorites = ParseJson(GetWithToken(client, "/api/user/favorites", renewed["access_token"]));
    // An ASSERT, because the next line reads element 0, which must exist.
    ASSERT_EQ(favorites["favorites"].size(), 1u);
    EXPECT_EQ(favorites["favorites"][0]["id"], 12);
    int categories = 0;
    // Follows next_page_id until it is 0, which marks the last page, so the count does not depend
    // on the page size. A second seeding that added the catalogue again would raise the total
    // above 10.
    for (int page = 1; page != 0;) {
        const Json answer = ParseJson(client.Get("/api/categories?page=" + std::to_string(page)));
        categories += static_cast<int>(answer["categories"].size());
        page = answer["next_page_id"];
    }
    EXPECT_EQ(categories, 10);
}

TEST(ServiceRun, TheDataFolderAndTheDatabaseAreTheOwnersAlone)
{
    TempDir dir;
    const auto data = dir.path() / "data";
    // The order matters: the pass with false creates the folder and database, and the pass with
    // true loosens those same files before starting the service on them. Swapped, there would be
    // nothing to change permissions on.
    for (bool made_before : {false, true}) {
        SCOPED_TRACE(made_before ? "a folder and database an older version left open to others" : "a new folder");
        if (made_before) {
            std::filesystem::permissions(data, std::filesystem::perms(0755));
            std::filesystem::permissions(data / "catalogue.db", std::filesystem::perms(0644));
        }
        CatalogueServer server(data, {}, {{"VELMORO_DEMO_PASSWORD", CatalogueServer::kDemoPassword}});
        ASSERT_TRUE(server.Start()) << server.Stderr();
        auto client = server.Client();
        // The second pass works on the same database, where the first address is already
        // registered, so it needs another one. Registering also writes to the database while the
        // service runs.
        Register(client, "Ada", made_before ? "ada2@example.com" : "ada@example.com");
        // The mask keeps the set-uid, set-gid and sticky bits as well as the nine access bits, so
        // the comparison is with the exact mode: 0700 fails if even one extra bit is set.
        auto mode = [](const std::filesystem::path& p) {
            return static_cast<int>(std::filesystem::status(p).permissions() & std::filesystem::perms::all);
        };
        EXPECT_EQ(mode(data), 0700);
        // Checked before Stop, because SQLite normally removes the -wal and -shm files when the
        // last connection closes. They hold database content and its index, so they need the same
        // mode as the main file.
        for (const char* file : {"catalogue.db", "catalogue.db-wal", "catalogue.db-shm"}) {
            ASSERT_TRUE(std::filesystem::exists(data / file)) << file;
            EXPECT_EQ(mode(data / file), 0600) << file;
        }
        EXPECT_EQ(server.Stop(), 0);
    }
}

// Runs fixed SQL on a stopped service's database file and returns the first column of each row.
std::vector<std::string> Sql(const std::filesystem::path& file, const char* sql)
{
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    // On a failed open the rows stay empty. The close below runs in either case, since SQLite
    // usually hands back a handle even when opening fails, and closing a null one does nothing.
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        // The lambda captures nothing, so it converts to the plain function pointer SQLite
        // expects; the vector reaches it through the void pointer instead. A NULL column becomes
        // an empty string, and returning 0 lets the query go on to the next row. Statements
        // without result rows, such as DROP TABLE, never call it.
        sqlite3_exec(
            db, sql,
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0] != nullptr ? values[0] : "");
                return 0;
            },
            &rows, nullptr);
    }
    sqlite3_close(db);
    return rows;
}

// The steps build on one database file, and the service is stopped before each direct edit or
// query of it. A new migration means extending both lists of expected versions below.
TEST(ServiceRun, MigrationsAreRecordedAndADatabaseFromBeforeThatIsAdoptedWithItsData)
{
    TempDir dir;
    const auto data = dir.path() / "data";
    const auto file = dir.path() / "elsewhere.db";
    const std::map<std::string, std::string> env = {{"VELMORO_DEMO_PASSWORD", CatalogueServer::kDemoPassword}};
    const std::vector<std::string> args = {"--database", "sqlite:" + file.string()};
    {
        CatalogueServer first(data, args, env);
        ASSERT_TRUE(first.Start()) << first.Stderr();
        auto client = first.Client();
        Register(client, "Ada", "ada@example.com");
        EXPECT_EQ(first.Stop(), 0);
    }
    // --database put the database where it said, not in the data folder.
    EXPECT_FALSE(std::filesystem::exists(data / "catalogue.db"));
    EXPECT_EQ(Sql(file, "SELECT version FROM schema_migrations ORDER BY version"),
              (std::vector<std::string>{"1", "2", "3", "4"}));

    // A database of a version that kept its schema version only in user_version.
    Sql(file, "DROP TABLE schema_migrations");
    {
        // Dropping the table leaves user_version intact, as SQLite keeps that number in the file
        // header. From it the service has to fill in rows 1 to 4 again, and the login with the old
        // account shows that the data was kept.
        CatalogueServer again(data, args, env);
        ASSERT_TRUE(again.Start()) << again.Stderr();
        auto client = again.Client();
        const Json login = ParseJson(
            PostForm(client, "/api/login", {{"email", "ada@example.com"}, {"password", "correct horse battery"}}));
        EXPECT_EQ(login["error"], false) << login.dump();
        EXPECT_EQ(again.Stop(), 0);
    }
    EXPECT_EQ(Sql(file, "SELECT version FROM schema_migrations ORDER BY version"),
              (std::vector<std::string>{"1", "2", "3", "4"}));

    // A database that a newer version has migrated further is left alone.
    Sql(file, "INSERT INTO schema_migrations (version, applied_at) VALUES (99, 0)");
    // RunToExit takes the full command line, so --data is added by hand here; the constructor used
    // above receives the folder as a separate argument. Version 99 lies above the 4 known ones,
    // which makes the service refuse with code 2.
    std::vector<std::string> newer = {"--data", data.string()};
    newer.insert(newer.end(), args.begin(), args.end());
    const ExitResult refused = CatalogueServer::RunToExit(newer, env);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("newer version"), std::string::npos) << refused.err;
}

TEST(ServiceRun, RequestLogHasOneLinePerRequestAndNoSecrets)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    const std::string password = "very-secret-password";
    const Json signup = Register(client, "Ada", "ada@example.com", password);
    const std::string access = signup["access_token"], refresh = signup["refresh_token"];
    GetWithToken(client, "/api/profile", access);
    const Json renewed = ParseJson(PostForm(client, "/api/refresh", {{"refresh_token", refresh}}));
    GetWithToken(client, "/api/watches?categories[]=3&page=2&locale=en&", renewed["access_token"]);
    // The password goes into the address as well as the form. The log must show this request as
    // "POST /api/login 200 ", with the query gone, although the query of the watches request above
    // is logged in full.
    PostForm(client, "/api/login?password=" + password, {{"email", "ada@example.com"}, {"password", password}});
    // The log is read after the process has ended, so lines written late, during shutdown, are
    // searched too.
    ASSERT_EQ(server.Stop(), 0);

    const std::string log = server.Stderr();
    for (const std::string& secret : {password, access, refresh, renewed["access_token"].get<std::string>(),
                                      renewed["refresh_token"].get<std::string>()}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds a secret:\n" << log;
    }
    // The space after each status makes the match cover the whole field, and the address directly
    // before it shows exactly how much of the query was logged.
    for (const char* line : {"POST /api/register 200 ", "GET /api/profile 200 ", "POST /api/refresh 200 ",
                             "GET /api/watches?categories[]=3&page=2&locale=en& 200 ", "POST /api/login 200 "}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // The readiness probes of the fixture and the five requests above, one line each:
    // "TIME METHOD ADDRESS STATUS DURATIONms".
    int lines = 0;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        std::istringstream fields(l);
        std::string time, method, address, status, took, rest;
        fields >> time >> method >> address >> status >> took;
        // Standard error also carries other messages, such as the one about stopping. Their second
        // word is not a method, so they are passed over and not held to the format.
        if (method != "GET" && method != "POST")
            continue;
        // The attempt to read a sixth word must fail, so a line with anything after the duration,
        // or with a space inside the address, is rejected.
        EXPECT_TRUE(time.ends_with("Z") && address.starts_with("/") && status.size() == 3 && took.ends_with("ms") &&
                    !(fields >> rest))
            << l;
        ++lines;
    }
    // Five requests plus at least one readiness probe make 6. It is a lower bound because the test
    // does not fix how often the fixture probes.
    EXPECT_GE(lines, 6);
}

// One request succeeds and one gets a 404, and neither may leave its address in the log: a 404
// does not count as an error worth logging here. The stop message must still appear, so the flag
// does not silence standard error altogether.
TEST(ServiceRun, WithoutTheAccessLogOnlyErrorsAndStopsAreLogged)
{
    CatalogueServer server({"--no-access-log"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    ASSERT_EQ(client.Get("/api/brands")->status, 200);
    ASSERT_EQ(client.Get("/nowhere")->status, 404);
    ASSERT_EQ(server.Stop(), 0);
    const std::string log = server.Stderr();
    EXPECT_EQ(log.find("/api/brands"), std::string::npos) << log;
    EXPECT_EQ(log.find("/nowhere"), std::string::npos) << log;
    EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
}

TEST(ServiceRun, OversizedFormsAndHeadersAreRefusedWithoutHarm)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    // 200 * 1024 is 204800 bytes, sent as a form to an address that otherwise takes a short one.
    // The answer has to be a proper 413 and not a dropped connection, which would fail the ASSERT
    // below.
    auto big = client.Post("/api/login", std::string(200 * 1024, 'a'), "application/x-www-form-urlencoded");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    auto long_address = client.Get("/api/watches?page=1&x=" + std::string(20000, 'x'));
    ASSERT_TRUE(long_address);
    // Any 4xx status will do for the address of some 20000 characters; the test asks that the
    // client is blamed, not which code says so. The ordinary request afterwards shows that the
    // service still answers.
    EXPECT_GE(long_address->status, 400);
    EXPECT_LT(long_address->status, 500);
    EXPECT_EQ(client.Get("/api/shops")->status, 200);
}

TEST(ServiceRun, PublicUrlFlagShapesEveryPictureAndBundleAddress)
{
    // The flag ends in a slash, yet the addresses expected below have a single one before "media",
    // so the service must not double it. Nothing connects to this host; it appears only in the
    // text of the answers.
    CatalogueServer server({"--public-url", "https://cdn.velmoro.test:9443/"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    const Json watch = ParseJson(client.Get("/api/watches/1"))["watch"];
    // rfind with position 0 can match only at the start, so this is a prefix test. The value after
    // "?v=" is left open.
    EXPECT_EQ(watch["image"].get<std::string>().rfind("https://cdn.velmoro.test:9443/media/watches/1.png?v=", 0), 0u);
    EXPECT_EQ(watch["android_bundle"].get<std::string>().rfind("https://cdn.velmoro.test:9443/media/models/", 0), 0u);
}

TEST(ServiceRun, ServesHttpsWithACertificateAndVerifiableAddresses)
{
    TempDir dir;
    const auto cert = dir.path() / "cert.pem", key = dir.path() / "key.pem";
    ASSERT_EQ(ChildProcess::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                {}, std::chrono::seconds(60)),
              0);
    CatalogueServer server(dir.path() / "data", {"--cert", cert.string(), "--key", key.string()},
                           {{"VELMORO_DEMO_PASSWORD", CatalogueServer::kDemoPassword}});
    ASSERT_TRUE(server.Start(/*tls=*/true)) << server.Stderr();
    auto client = server.Client();
    // With verification on, a certificate that does not match the address fails the request
    // itself, so the ASSERT below covers the certificate as well as the answer.
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/api/categories");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    const Json categories = ParseJson(res);
    EXPECT_EQ(categories["categories"][0]["image"].get<std::string>().rfind(server.base_url() + "/media/", 0), 0u);
    // Plain HTTP to the same port is not served.
    httplib::Client plain("http://127.0.0.1:" + std::to_string(server.port()));
    // Bounds the wait if the TLS side neither answers nor closes on plain text.
    plain.set_read_timeout(std::chrono::seconds(5));
    auto refused = plain.Get("/api/categories");
    // Both a broken connection and an error status count as refusal. The null test comes first,
    // because without a response there is no status to read.
    EXPECT_TRUE(!refused || refused->status != 200);
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
} // namespace velmoro::test
