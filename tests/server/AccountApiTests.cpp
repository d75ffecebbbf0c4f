// Accounts as the app meets them: sign-up and log-in refusals, tokens, expiry and refresh,
// 401s, the profile lists, and favorites that change what the catalogue says.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <latch>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/CatalogueRequests.h"

namespace velmoro::test {
namespace {

using namespace std::chrono_literals;

// Keeps the order of the answer, so a test that compares the result with a vector checks the order
// of the list as well as its members. An empty array gives an empty vector.
std::vector<int> Ids(const Json& watches)
{
    std::vector<int> ids;
    for (const Json& w : watches)
        ids.push_back(w["id"]);
    return ids;
}

// One sign-up form and the fields its refusal must name. `what` is only the label of the trace,
// while the next four go into the form as they stand.
struct SignUpCase {
    const char* what;
    const char* name;
    const char* email;
    const char* password;
    const char* c_password;
    // Compared whole with `error_fields`, so the order counts: name, email, password, c_password,
    // as in the form. A field named too many fails the case just as a missing one does.
    std::vector<std::string> fields;
};

TEST(AccountApi, SignUpRefusalsListMessagesAndTheFieldsAtFault)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    // The two "taken" cases need an account to collide with. Register signs up with the password
    // "correct horse battery", which the log-ins of the later tests rely on.
    ASSERT_EQ(Register(client, "Ada", "ada@example.com")["error"], false);

    // The fields a case does not list are valid, so the expected list is exact. With everything
    // empty, c_password is not at fault because it equals the empty password; likewise "1234567"
    // twice is only too short. "longenough" against "longenougH" shows that the confirmation is
    // compared with regard to letter case.
    const SignUpCase cases[] = {
        {"all empty", "", "", "", "", {"name", "email", "password"}},
        {"missing name", "   ", "new@example.com", "longenough", "longenough", {"name"}},
        {"e-mail without @", "Bo", "bo.example.com", "longenough", "longenough", {"email"}},
        {"e-mail without domain dot", "Bo", "bo@example", "longenough", "longenough", {"email"}},
        {"e-mail with two @", "Bo", "bo@@example.com", "longenough", "longenough", {"email"}},
        {"e-mail with a space", "Bo", "b o@example.com", "longenough", "longenough", {"email"}},
        {"e-mail taken", "Bo", "ada@example.com", "longenough", "longenough", {"email"}},
        {"e-mail taken in other letter case", "Bo", " ADA@Example.com ", "longenough", "longenough", {"email"}},
        {"password of 7", "Bo", "bo@example.com", "1234567", "1234567", {"password"}},
        {"confirmation differs", "Bo", "bo@example.com", "longenough", "longenougH", {"c_password"}},
        {"name not text", "\xff\xfe", "bo@example.com", "longenough", "longenough", {"name"}},
        {"short and differs", "Bo", "bad", "short", "other", {"email", "password", "c_password"}},
    };
    for (const SignUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto res =
            PostForm(client, "/api/register",
                     {{"name", c.name}, {"email", c.email}, {"password", c.password}, {"c_password", c.c_password}});
        ASSERT_TRUE(res);
        // A refused form is still a successful HTTP answer: a client has to read `error` in the
        // body, not the status.
        EXPECT_EQ(res->status, 200);
        const Json body = ParseJson(res);
        EXPECT_EQ(body["error"], true);
        EXPECT_EQ(body["error_fields"].get<std::vector<std::string>>(), c.fields);
        // A lower bound, since one field may earn more than one message: "short and differs" names
        // three fields and needs at least three messages.
        EXPECT_GE(body["messages"].size(), c.fields.size());
        for (const Json& m : body["messages"])
            EXPECT_FALSE(m.get<std::string>().empty());
        EXPECT_FALSE(body.contains("access_token"));
    }
    // None of the refusals created an account.
    EXPECT_EQ(
        ParseJson(PostForm(client, "/api/login", {{"email", "bo@example.com"}, {"password", "longenough"}}))["error"],
        true);
}

TEST(AccountApi, AcceptedSignUpGivesBearerTokensThatOpenTheProfile)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    const Json answer = Register(client, "  Grace Hopper ", "Grace@Example.com");
    ASSERT_EQ(answer["error"], false) << answer.dump();
    EXPECT_EQ(answer["token_type"], "Bearer");
    EXPECT_EQ(answer["expires_in"], 3600);
    const std::string access = answer["access_token"], refresh = answer["refresh_token"];
    // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters (42.67 rounded up)
    // when the padding is left off.
    EXPECT_EQ(access.size(), 43u); // 256 bits, URL-safe base64
    EXPECT_EQ(refresh.size(), 43u);
    EXPECT_NE(access, refresh);
    EXPECT_TRUE(answer["messages"].empty());
    EXPECT_TRUE(answer["error_fields"].empty());

    auto profile = GetWithToken(client, "/api/profile", access);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 200);
    const Json user = ParseJson(profile);
    EXPECT_EQ(user["error"], false);
    EXPECT_EQ(user["user"]["name"], "Grace Hopper");
    EXPECT_EQ(user["user"]["email"], "grace@example.com");
    EXPECT_GT(user["user"]["id"].get<int>(), 0);
    // Compares the whole object, so an additional key would fail too. The parentheses around the
    // expected value keep the macro from splitting it at the commas inside the braces.
    EXPECT_EQ(ParseJson(GetWithToken(client, "/api/user/favorites", access)),
              (Json{{"error", false}, {"favorites", Json::array()}}));
    EXPECT_EQ(ParseJson(GetWithToken(client, "/api/user/orders", access)),
              (Json{{"error", false}, {"orders", Json::array()}}));

    // Logging in again gives another pair; both access tokens work.
    const Json login = ParseJson(
        PostForm(client, "/api/login", {{"email", "grace@example.com"}, {"password", "correct horse battery"}}));
    ASSERT_EQ(login["error"], false);
    EXPECT_NE(login["access_token"], access);
    EXPECT_EQ(GetWithToken(client, "/api/profile", login["access_token"])->status, 200);
    EXPECT_EQ(GetWithToken(client, "/api/profile", access)->status, 200);
}

TEST(AccountApi, LogInRefusalsAreSuccessfulAnswersWithMessages)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    ASSERT_EQ(Register(client, "Ada", "ada@example.com")["error"], false);

    // A wrong password, an unknown account, empty fields and no fields at all must look alike to
    // the client. One failure on Ada's account and four from this address stay below the points
    // where waiting starts (five on an account, twenty from an address), so the status is 200 and
    // not 429.
    const httplib::Params cases[] = {
        {{"email", "ada@example.com"}, {"password", "wrong password"}},
        {{"email", "nobody@example.com"}, {"password", "correct horse battery"}},
        {{"email", ""}, {"password", ""}},
        {},
    };
    for (const auto& form : cases) {
        auto res = PostForm(client, "/api/login", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        const Json body = ParseJson(res);
        EXPECT_EQ(body["error"], true);
        EXPECT_FALSE(body["messages"].empty());
        EXPECT_FALSE(body.contains("access_token"));
    }
}

TEST(AccountApi, DemoUserLogsInAndHasFavoritesAndOrders)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    // There is no sign-up before this: the service starts with the demo account already in it.
    const Json login = ParseJson(PostForm(
        client, "/api/login", {{"email", "demo@velmoro.example"}, {"password", CatalogueServer::kDemoPassword}}));
    ASSERT_EQ(login["error"], false) << login.dump();
    const std::string token = login["access_token"];

    const Json favorites = ParseJson(GetWithToken(client, "/api/user/favorites", token));
    // The bounds here and for the orders are minimums, so the demo data can grow without breaking
    // this test, but the demo user must keep at least three favorites and two orders.
    ASSERT_GE(favorites["favorites"].size(), 3u);
    for (const Json& w : favorites["favorites"])
        EXPECT_EQ(w["is_favorite"], true);
    const Json orders = ParseJson(GetWithToken(client, "/api/user/orders", token));
    ASSERT_GE(orders["orders"].size(), 2u);
    for (const Json& w : orders["orders"])
        EXPECT_TRUE(w.contains("android_bundle"));
}

TEST(AccountApi, AccountRequestsWithoutAValidTokenAnswer401)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    // No header, the scheme with and without its trailing space, an unknown token, another scheme,
    // and a token of 5000 characters, which must get the same 401 and not some other error for its
    // length.
    const std::vector<httplib::Headers> headers = {
        {},
        {{"Authorization", "Bearer "}},
        {{"Authorization", "Bearer"}},
        {{"Authorization", "Bearer not-a-token"}},
        {{"Authorization", "Basic ZGVtbzpkZW1v"}},
        {{"Authorization", "Bearer " + std::string(5000, 'a')}},
    };
    for (const auto& h : headers) {
        // The empty case is tested first because `begin()` of an empty header map must not be
        // dereferenced. Cutting at 30 characters keeps the 5000-character token out of the trace.
        SCOPED_TRACE(h.empty() ? "no header" : h.begin()->second.substr(0, 30));
        for (const char* path : {"/api/profile", "/api/user/favorites", "/api/user/orders"}) {
            auto res = client.Get(path, h);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401) << path;
            EXPECT_EQ(ParseJson(res)["error"], true);
        }
        // Changing favorites takes a POST, unlike the three reads above. Watch 5 exists, so the
        // missing token is the only reason left for a refusal.
        for (const char* path : {"/api/watches/5/add-favorite", "/api/watches/5/delete-favorite"}) {
            auto res = client.Post(path, h, httplib::Params{});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401) << path;
        }
    }
}

TEST(AccountApi, FavoritesAddedAndDeletedShowInTheNextAnswersForThatUserOnly)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    const std::string token = Register(client, "Ada", "ada@example.com")["access_token"];
    const std::string other = Register(client, "Bo", "bo@example.com")["access_token"];
    ASSERT_FALSE(token.empty());

    // Expects 200 whatever the outcome, because a refusal such as the one for the unknown watch
    // 4242 also arrives as 200 with `error` set. The malformed id further down answers 400 and
    // therefore does not go through here.
    auto act = [&](int id, const char* action) {
        auto res = PostForm(client, "/api/watches/" + std::to_string(id) + "/" + action, {}, token, true);
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        return ParseJson(res);
    };
    const Json added = act(9, "add-favorite");
    // The message is compared with itself, which leaves its wording open but still pins the answer
    // to exactly these two keys.
    EXPECT_EQ(added, (Json{{"error", false}, {"message", added["message"]}}));
    act(5, "add-favorite");
    act(9, "add-favorite"); // again: still one entry
    // The list is in the order of adding. Adding 9 a second time neither repeats it nor moves it
    // behind 5.
    EXPECT_EQ(Ids(ParseJson(GetWithToken(client, "/api/user/favorites", token))["favorites"]),
              (std::vector<int>{9, 5}));

    // The catalogue marks them for this user, and for nobody else.
    auto is_favorite = [&](int id, const std::string& who) {
        // An empty `who` asks as a guest, for whom no watch is marked.
        return ParseJson(GetWithToken(client, "/api/watches/" + std::to_string(id), who))["watch"]["is_favorite"];
    };
    EXPECT_EQ(is_favorite(9, token), true);
    EXPECT_EQ(is_favorite(9, other), false);
    EXPECT_EQ(is_favorite(9, ""), false);
    EXPECT_EQ(is_favorite(10, token), false);
    // The check below holds only while watch 9, the other favorite at this point, is not on this
    // page; a longer page or another order of the catalogue would break it.
    const Json first_page = ParseJson(GetWithToken(client, "/api/watches?page=0&locale=en&", token));
    for (const Json& w : first_page["watches"])
        EXPECT_EQ(w["is_favorite"], w["id"] == 5) << w["id"];

    act(9, "delete-favorite");
    EXPECT_EQ(act(9, "delete-favorite")["error"], false); // already gone: nothing to do
    EXPECT_EQ(Ids(ParseJson(GetWithToken(client, "/api/user/favorites", token))["favorites"]), (std::vector<int>{5}));
    EXPECT_EQ(is_favorite(9, token), false);

    // An unknown watch is a refusal, a malformed id bad input.
    EXPECT_EQ(act(4242, "add-favorite")["error"], true);
    auto bad = PostForm(client, "/api/watches/five/add-favorite", {}, token, true);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST(AccountApi, AccessTokensExpireAndARefreshTokenBuysOneNewPair)
{
    CatalogueServer server({"--access-ttl", "60"});
    // With the test clock the 61 seconds below pass by AdvanceClock instead of by sleeping, so the
    // checks on either side of the expiry do not depend on how fast the test runs.
    server.UseTestClock();
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    const Json signup = Register(client, "Ada", "ada@example.com");
    ASSERT_EQ(signup["error"], false);
    EXPECT_EQ(signup["expires_in"], 60);
    const std::string access = signup["access_token"], refresh = signup["refresh_token"];
    ASSERT_EQ(GetWithToken(client, "/api/user/favorites", access)->status, 200);
    // Gives the account something to show: the mark must vanish with the lapsed token and the
    // favorite must be back under the renewed one.
    PostForm(client, "/api/watches/3/add-favorite", {}, access, true);

    // Past its minute the token lapses: account requests refuse it, the catalogue treats it as
    // no token at all.
    server.AdvanceClock(50s);
    ASSERT_EQ(GetWithToken(client, "/api/user/favorites", access)->status, 200) << "alive within its minute";
    // 50 s and 11 s make 61 s, one past the lifetime of 60 s given at the start.
    server.AdvanceClock(11s);
    ASSERT_EQ(GetWithToken(client, "/api/user/favorites", access)->status, 401);
    // The favorite is still stored, but a lapsed token names nobody, so the catalogue answers as
    // for a guest: status 200 and no mark.
    auto catalogue = GetWithToken(client, "/api/watches/3", access);
    EXPECT_EQ(catalogue->status, 200);
    EXPECT_EQ(ParseJson(catalogue)["watch"]["is_favorite"], false);

    // Neither an access token nor nothing refreshes.
    for (const std::string& wrong : {access, std::string(), std::string("made-up")}) {
        const Json refused = ParseJson(PostForm(client, "/api/refresh", {{"refresh_token", wrong}}));
        EXPECT_EQ(refused["error"], true);
        EXPECT_FALSE(refused["message"].get<std::string>().empty());
        EXPECT_FALSE(refused.contains("access_token"));
    }

    // By now the access token has expired and the refresh token has not: it must outlive the
    // access token, or the shopper would have to log in again.
    const Json renewed = ParseJson(PostForm(client, "/api/refresh", {{"refresh_token", refresh}}));
    ASSERT_EQ(renewed["error"], false) << renewed.dump();
    EXPECT_EQ(renewed["token_type"], "Bearer");
    EXPECT_EQ(renewed["message"], "");
    const std::string new_access = renewed["access_token"];
    EXPECT_NE(new_access, access);
    EXPECT_NE(renewed["refresh_token"], refresh);
    auto favorites = GetWithToken(client, "/api/user/favorites", new_access);
    EXPECT_EQ(favorites->status, 200);
    // Favorites belong to the account and not to a token, so the one added under the expired token
    // is there under the new one.
    EXPECT_EQ(Ids(ParseJson(favorites)["favorites"]), (std::vector<int>{3}));

    // The used refresh token is spent.
    EXPECT_EQ(ParseJson(PostForm(client, "/api/refresh", {{"refresh_token", refresh}}))["error"], true);
}

TEST(AccountApi, FormsMayArriveAsMultipartAndQueryPairsDoNotCount)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    // Each item is name, content, file name and content type. With the last two empty the parts
    // are plain form fields, not file uploads.
    const httplib::MultipartFormDataItems parts = {{"name", "Ada", "", ""},
                                                   {"email", "ada@example.com", "", ""},
                                                   {"password", "longenough", "", ""},
                                                   {"c_password", "longenough", "", ""}};
    EXPECT_EQ(ParseJson(client.Post("/api/register", parts))["error"], false);
    // Credentials in the address are not a form.
    const Json from_query =
        ParseJson(client.Post("/api/login?email=ada@example.com&password=longenough", httplib::Params{}));
    // The account was created just above with this very password, so the credentials are right and
    // only their place in the address makes the log-in fail.
    EXPECT_EQ(from_query["error"], true);
}

} // namespace
} // namespace velmoro::test

namespace velmoro::test {
namespace {

using namespace std::chrono_literals;

// Returns the raw result, not the parsed body, because the callers also need the status and the
// Retry-After header.
httplib::Result LogIn(httplib::Client& client, const std::string& email, const std::string& password)
{
    return PostForm(client, "/api/login", {{"email", email}, {"password", password}});
}

// Reads the header as a number of seconds. A failed request, a missing header or a header that is
// not a number gives 0, so a check for at least 1 also proves that the header was there.
int RetryAfter(const httplib::Result& res) { return res ? std::atoi(res->get_header_value("Retry-After").c_str()) : 0; }

// A client of the service from another loopback address (127.0.0.N).
httplib::Client ClientFrom(const CatalogueServer& server, int n)
{
    auto client = server.Client();
    client.set_interface("127.0.0." + std::to_string(n));
    return client;
}

TEST(AccountApi, FailedLogInsOnOneAccountWaitAGrowingDelayAndASuccessClearsThem)
{
    CatalogueServer server;
    server.UseTestClock();
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    ASSERT_EQ(Register(client, "Ada", "ada@example.com")["error"], false);

    // A few mistakes are answered as ever.
    for (int i = 0; i < 5; ++i) {
        // The five guesses are all answered as plain wrong passwords; the fifth one starts the
        // wait that the next log-in runs into.
        const auto res = LogIn(client, "ada@example.com", "wrong guess " + std::to_string(i));
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(ParseJson(res)["messages"][0], "These credentials do not match our records.");
    }
    // Then the account waits, even for the right password, in the service's error form.
    auto refused = LogIn(client, "ADA@example.com ", "correct horse battery");
    ASSERT_EQ(refused->status, 429);
    EXPECT_EQ(RetryAfter(refused), 1);
    const Json body = ParseJson(refused);
    EXPECT_EQ(body["error"], true);
    EXPECT_EQ(body["message"], "Too many failed log-ins. Please try again in 1 second.");
    // The text is given both as `message` and as the first of `messages`, so a client reading
    // either form finds it.
    EXPECT_EQ(body["messages"][0], body["message"]);
    EXPECT_FALSE(body.contains("access_token"));

    // Once the delay has passed, one more wrong guess doubles it.
    server.AdvanceClock(1s);
    // That this guess is answered with 200 exactly one second later shows that the refused log-in
    // before it did not lengthen the wait. The guess itself is the sixth failure and takes the
    // wait from 1 s to 2 s.
    EXPECT_EQ(LogIn(client, "ada@example.com", "wrong again")->status, 200);
    refused = LogIn(client, "ada@example.com", "correct horse battery");
    ASSERT_EQ(refused->status, 429);
    EXPECT_EQ(RetryAfter(refused), 2);

    // The right password after the wait logs in and clears the count.
    server.AdvanceClock(2s);
    // The right password was also refused during the wait just now, and that did not extend it: 2
    // s are enough.
    const Json accepted = ParseJson(LogIn(client, "ada@example.com", "correct horse battery"));
    EXPECT_EQ(accepted["error"], false) << accepted.dump();
    EXPECT_EQ(LogIn(client, "ada@example.com", "one slip")->status, 200);
    // Another account was never slowed.
    ASSERT_EQ(Register(client, "Bo", "bo@example.com")["error"], false);
    // This comes from the same address, which has failed seven times by now. That is below the
    // twenty at which an address is slowed, so only Ada's account was affected.
    EXPECT_EQ(ParseJson(LogIn(client, "bo@example.com", "correct horse battery"))["error"], false);
}

TEST(AccountApi, GuessesFromElsewhereDoNotLockTheOwnerOut)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto owner = server.Client();
    ASSERT_EQ(Register(owner, "Ada", "ada@example.com")["error"], false);
    // Five failures make the account wait; then each address that never failed on it may make
    // one guess, refused as the wait (not as wrong), and each doubles the wait (to 32 s here).
    auto lock_out = [&](int first_address) {
        // Both calls use the same guesser and expect five plain answers from it. The second call
        // gets them only because the owner's log-in in between has cleared the account's count.
        auto guesser = ClientFrom(server, 2);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(LogIn(guesser, "ada@example.com", "guess " + std::to_string(i))->status, 200);
        // These five addresses must be new to the account in each call. The wait starts at 1 s and
        // doubles with each of them: 2, 4, 8, 16, 32 s. This test runs on real time, so the long
        // wait keeps the checks that follow inside it.
        for (int n = first_address; n < first_address + 5; ++n) {
            auto stranger = ClientFrom(server, n);
            const auto wrong = LogIn(stranger, "ada@example.com", "one guess");
            ASSERT_EQ(wrong->status, 429) << n;
            EXPECT_GE(RetryAfter(wrong), 1);
            // `rfind` with position 0 matches only at the start of the text, which leaves the
            // number of seconds at the end of the message open.
            EXPECT_EQ(ParseJson(wrong)["message"].get<std::string>().rfind("Too many failed log-ins.", 0), 0u);
        }
        // An address that failed on the account waits, even with the right password.
        EXPECT_EQ(LogIn(guesser, "ada@example.com", "correct horse battery")->status, 429);
    };
    // Uses addresses 10 to 14; the second call takes 20 to 24, so that its strangers have not
    // failed on the account before.
    lock_out(10);
    // The owner, from an address that has not failed on the account, logs in meanwhile.
    const Json accepted = ParseJson(LogIn(owner, "ada@example.com", "correct horse battery"));
    EXPECT_EQ(accepted["error"], false) << accepted.dump();
    EXPECT_TRUE(accepted.contains("access_token"));
    // An address whose guess was refused as the wait has failed on the account all the same.
    lock_out(20);
    // Address 10 guessed only in the first round. It is refused even with the right password, so
    // the owner's log-in in between did not wipe out which addresses had failed.
    auto earlier_stranger = ClientFrom(server, 10);
    EXPECT_EQ(LogIn(earlier_stranger, "ada@example.com", "correct horse battery")->status, 429);
}

TEST(AccountApi, ManyFailedLogInsFromOneAddressAreSlowedWhateverTheAccount)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    for (int i = 0; i < 20; ++i) {
        // A new account name each time keeps every account at a single failure, so the address is
        // the only thing that collects all twenty.
        ASSERT_EQ(LogIn(client, "guess" + std::to_string(i) + "@example.com", "password1")->status, 200) << i;
    }
    // The 21st attempt names an account nobody has tried, so its refusal can only come from the
    // address.
    const auto refused = LogIn(client, "fresh@example.com", "password1");
    ASSERT_EQ(refused->status, 429);
    EXPECT_GE(RetryAfter(refused), 1);
    // Only log-ins are slowed: the catalogue and sign-ups answer as ever.
    EXPECT_EQ(client.Get("/api/brands")->status, 200);
    EXPECT_EQ(Register(client, "Cy", "cy@example.com")["error"], false);
}

// VmHWM of a process: its peak resident memory in KiB.
long PeakMemoryKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // "VmHWM:" has six characters, so the number starts after them; `atol` skips the blanks in
        // front of it and stops at the unit behind it.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    // 0 means that no value could be read, not that the process used no memory. The process must
    // still be running when this is called, as its entry in /proc goes away with it.
    return 0;
}

TEST(AccountApi, AFloodOfSignUpsHashesAFewAtATimeWhileTheCatalogueAndLogInsAnswer)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto user = server.Client();
    ASSERT_EQ(Register(user, "Ada", "ada@example.com")["error"], false);
    // Each hash takes 64 MiB while it runs: 64 at once would take 4 GiB. The clients come from
    // 64 addresses (127.0.0.2 to 65), each within its allowance of sign-ups.
    constexpr int kClients = 64;
    // Sign-ups that succeeded, those turned away because the service was full, and everything
    // else. `other` must stay 0, and the first two must add up to the number sent.
    std::atomic<int> accepted{0}, busy{0}, other{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < kClients; ++i) {
        // `i` is captured by value because the loop changes it while the threads run. The rest is
        // shared by reference, which holds because the threads are joined before the test ends.
        flood.emplace_back([&, i] {
            auto client = ClientFrom(server, 2 + i);
            client.set_read_timeout(60s);
            for (int round = 0; round < 2; ++round) {
                // Unique for each client and round, so no sign-up can be refused because its
                // address is taken.
                const std::string email = "flood" + std::to_string(i) + "-" + std::to_string(round) + "@example.com";
                const auto res = PostForm(
                    client, "/api/register",
                    {{"name", "F"}, {"email", email}, {"password", "longenough"}, {"c_password", "longenough"}});
                if (res && res->status == 200) {
                    // An accepted sign-up and a 503 that asks for a retry after one second are the
                    // two answers allowed under this load.
                    ++accepted;
                } else if (res && res->status == 503 && res->get_header_value("Retry-After") == "1") {
                    ++busy;
                } else {
                    ++other;
                }
            }
        });
    }
    // Meanwhile the catalogue answers every request, and log-ins have a lane of their own that
    // the sign-ups cannot fill.
    auto client = server.Client();
    // Much shorter than the 60 s of the clients that wait for a hash: a catalogue page held up
    // behind the hashing counts as unanswered.
    client.set_read_timeout(10s);
    user.set_read_timeout(60s);
    int answered = 0, logged_in = 0;
    for (int i = 0; i < 40; ++i) {
        const auto res = client.Get("/api/watches?page=" + std::to_string(1 + i % 5));
        if (res && res->status == 200)
            ++answered;
        // True for i = 0, 8, 16, 24 and 32, which gives the five log-ins expected below.
        if (i % 8 == 0) {
            const auto login = LogIn(user, "ada@example.com", "correct horse battery");
            // The conditions are joined before `?:` applies, so 1 is added only when the request
            // got through, answered 200 and reported no error. The body is not parsed for a
            // request that failed.
            logged_in += login && login->status == 200 && ParseJson(login)["error"] == false ? 1 : 0;
        }
    }
    // The counters are final only once the threads have ended, so the checks have to come after
    // the joins.
    for (auto& t : flood)
        t.join();
    EXPECT_EQ(answered, 40);
    EXPECT_EQ(logged_in, 5);
    EXPECT_EQ(other, 0);
    EXPECT_GT(accepted, 0);
    // 64 clients with two rounds each make 128 sign-ups, and not one may go missing.
    EXPECT_EQ(accepted + busy, 2 * kClients);
    // The peak stays far below what unbounded hashing would take (sanitizer overhead included).
    EXPECT_LT(PeakMemoryKiB(server.pid()), 1024 * 1024);
}

TEST(AccountApi, AFloodOfWrongPasswordsFromManyAddressesWaitsBehindAUserWhoLoggedInBefore)
{
    // One hashing thread, so that the flood keeps the log-in lane's queues full.
    CatalogueServer server({"--hash-threads", "1"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto user = server.Client();
    user.set_read_timeout(60s);
    ASSERT_EQ(Register(user, "Ada", "ada@example.com")["error"], false);
    // Gives this address a successful log-in on the account before the flood starts, which is what
    // sets it apart from the flooding addresses.
    ASSERT_EQ(ParseJson(LogIn(user, "ada@example.com", "correct horse battery"))["error"], false);
    // 40 addresses guess passwords of accounts that do not exist, each hashed like a real one.
    constexpr int kFlooders = 40;
    std::atomic<bool> done{false};
    std::atomic<int> guesses{0}, unexpected{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < kFlooders; ++i) {
        flood.emplace_back([&, i] {
            auto client = ClientFrom(server, 2 + i);
            client.set_read_timeout(60s);
            while (!done) {
                const auto res = LogIn(client, "nobody" + std::to_string(i) + "@example.com", "guess");
                ++guesses;
                // A wrong password (200), the wait (429) and a full queue (503) are all normal for
                // a flooder. Only a lost request or another status counts as unexpected.
                if (!res || (res->status != 200 && res->status != 429 && res->status != 503))
                    ++unexpected;
            }
        });
    }
    // Holds the user's log-ins back until the flood is really under way, at 80 answered guesses,
    // or two per flooder on average. 6000 sleeps of 10 ms are the minute at which it goes on
    // regardless.
    for (int i = 0; i < 6000 && guesses < 2 * kFlooders; ++i) // at most a minute
        std::this_thread::sleep_for(10ms);
    // The user's log-ins go before the guesses of addresses that failed.
    int logged_in = 0;
    for (int i = 0; i < 5; ++i) {
        const auto res = LogIn(user, "ada@example.com", "correct horse battery");
        logged_in += res && res->status == 200 && ParseJson(res)["error"] == false ? 1 : 0;
    }
    // A flooder looks at `done` only between requests, so the joins wait for the guesses still on
    // their way.
    done = true;
    for (auto& t : flood)
        t.join();
    EXPECT_EQ(logged_in, 5);
    EXPECT_EQ(unexpected, 0);
}

TEST(AccountApi, SignUpsFromOneAddressPastItsAllowanceWaitInTheServicesErrorForm)
{
    CatalogueServer server({"--sign-ups-per-hour", "3"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto busy = ClientFrom(server, 2);
    // A form refused for its fields costs no hash and does not count.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Register(busy, "A", "not an e-mail")["error"], true);
    for (const char* email : {"a1@example.com", "a2@example.com", "a3@example.com"})
        EXPECT_EQ(Register(busy, "A", email)["error"], false) << email;
    // Posted directly instead of through Register, since the status and the Retry-After header are
    // needed here and not just the body.
    const auto refused = PostForm(
        busy, "/api/register",
        {{"name", "A"}, {"email", "a4@example.com"}, {"password", "longenough"}, {"c_password", "longenough"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    // One more every 20 minutes at three an hour.
    EXPECT_GT(RetryAfter(refused), 1000);
    // Three an hour is one every 1200 s, which is the longest possible wait. The time since the
    // earlier sign-ups is taken off it, and the lower bound of 1000 leaves 200 s for a slow run.
    EXPECT_LE(RetryAfter(refused), 1200);
    const Json body = ParseJson(refused);
    EXPECT_EQ(body["error"], true);
    EXPECT_EQ(body["message"], "Too many sign-ups from this address. Please try again later.");
    EXPECT_FALSE(body.contains("access_token"));
    // No account was made, other addresses sign up, and the busy one still logs in.
    auto other = ClientFrom(server, 3);
    // The password is the one posted with the refused form, so this log-in would succeed if the
    // account had been created after all.
    EXPECT_EQ(ParseJson(LogIn(other, "a4@example.com", "longenough"))["error"], true);
    EXPECT_EQ(Register(other, "B", "b@example.com")["error"], false);
    EXPECT_EQ(ParseJson(LogIn(busy, "a1@example.com", "correct horse battery"))["error"], false);
}

TEST(AccountApi, ARefreshRevokesTheAccessTokenIssuedWithTheOldPair)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    const Json signup = Register(client, "Ada", "ada@example.com");
    // A second pair of tokens for the same account, to show that the refresh revokes only what
    // belongs to the pair it replaces.
    const Json other_session = ParseJson(LogIn(client, "ada@example.com", "correct horse battery"));
    const std::string access = signup["access_token"];
    ASSERT_EQ(GetWithToken(client, "/api/profile", access)->status, 200);

    const Json renewed = ParseJson(PostForm(client, "/api/refresh", {{"refresh_token", signup["refresh_token"]}}));
    ASSERT_EQ(renewed["error"], false);
    // The token had most of its lifetime left, so the 401 comes from the refresh and not from
    // expiry.
    EXPECT_EQ(GetWithToken(client, "/api/profile", access)->status, 401);
    EXPECT_EQ(GetWithToken(client, "/api/profile", renewed["access_token"])->status, 200);
    // The account's other session keeps its own token.
    EXPECT_EQ(GetWithToken(client, "/api/profile", other_session["access_token"])->status, 200);
    // A refused refresh revokes nothing.
    EXPECT_EQ(ParseJson(PostForm(client, "/api/refresh", {{"refresh_token", "made-up"}}))["error"], true);
    EXPECT_EQ(GetWithToken(client, "/api/profile", renewed["access_token"])->status, 200);
}

} // namespace
} // namespace velmoro::test

namespace velmoro::test {
namespace {

// The ids of the watches an answer marks as favorites, and the answer with every mark cleared.
std::set<int> Marked(const Json& answer)
{
    std::set<int> ids;
    auto note = [&](const Json& w) {
        if (w["is_favorite"] == true)
            ids.insert(w["id"].get<int>());
    };
    if (answer.contains("watch"))
        note(answer["watch"]);
    // `value` falls back to an empty array, so an answer without these lists, such as an error or
    // the categories, gives an empty set instead of failing.
    for (const char* list : {"watches", "favorites"}) {
        for (const Json& w : answer.value(list, Json::array()))
            note(w);
    }
    return ids;
}

// Works on its own copy, so the caller can still read the marks. Only `watch` and `watches` are
// cleared; all other keys stay as they are, and comparing two results therefore covers the rest of
// the answers too.
Json Unmarked(Json answer)
{
    if (answer.contains("watch"))
        answer["watch"]["is_favorite"] = false;
    if (answer.contains("watches")) {
        for (Json& w : answer["watches"])
            w["is_favorite"] = false;
    }
    return answer;
}

// The watches that could carry a mark in this answer. Together with Among it gives the expected
// marks: a favorite that is not on the page must not be asked for.
std::set<int> Listed(const Json& answer)
{
    std::set<int> ids;
    if (answer.contains("watch") && answer["watch"].contains("id"))
        ids.insert(answer["watch"]["id"].get<int>());
    for (const Json& w : answer.value("watches", Json::array()))
        ids.insert(w["id"].get<int>());
    return ids;
}

// `set_intersection` needs both ranges sorted, which std::set guarantees. For example, {1, ..., 6}
// among {2, 5, 9, 12} gives {2, 5}.
std::set<int> Among(const std::set<int>& listed, const std::set<int>& favorites)
{
    std::set<int> out;
    std::ranges::set_intersection(listed, favorites, std::inserter(out, out.begin()));
    return out;
}

// It returns nothing because the ASSERT macros need a void function. A failed one ends only this
// helper and not the test that called it.
void Favor(httplib::Client& client, const std::string& token, int id, bool add = true)
{
    const auto res = PostForm(
        client, "/api/watches/" + std::to_string(id) + (add ? "/add-favorite" : "/delete-favorite"), {}, token, true);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    ASSERT_EQ(ParseJson(res)["error"], false);
}

TEST(AccountApi, ALoggedInAnswerIsTheGuestAnswerWithThatUsersMarksWhoeverAsksFirst)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    const std::string ada = Register(client, "Ada", "ada@example.com")["access_token"];
    const std::string bo = Register(client, "Bo", "bo@example.com")["access_token"];
    // Watch 5 belongs to both users and the others to one of them, so marks carried over from one
    // user's answer to the other's would show.
    const std::set<int> ada_favorites = {2, 5, 9, 12}, bo_favorites = {5, 7};
    for (int id : ada_favorites)
        Favor(client, ada, id);
    for (int id : bo_favorites)
        Favor(client, bo, id);

    // Every address is asked in each order of its askers; the unused "n" makes each order a new
    // address to the service, so whoever asks first is the one whose answer it works out.
    const std::vector<std::string> addresses = {
        "/api/watches?page=1&locale=en&",
        "/api/watches?page=2&locale=en&",
        "/api/watches?categories[]=3&locale=en&",
        "/api/watches?search=a&page=1&",
        "/api/watches/5?locale=en&",
        "/api/watches/6?locale=en&",
        "/api/watches/4242?",
        "/api/recommendations?",
        "/api/categories?page=1&",
    };
    struct Asker {
        const char* who;
        std::string token;
        std::set<int> favorites;
    };
    std::vector<Asker> askers = {
        {"guest", "", {}}, {"Ada", ada, ada_favorites}, {"Bo", bo, bo_favorites}, {"lapsed", "made-up-token", {}}};
    // `next_permutation` stops when it comes back to the sorted order, so the loop has to start
    // from it to see every order; from any other start it would end early. The names are compared
    // as std::string because comparing the `const char*` would compare addresses.
    std::sort(askers.begin(), askers.end(), [](const Asker& a, const Asker& b) { return std::string(a.who) < b.who; });
    int order = 0;
    do {
        ++order;
        for (const std::string& address : addresses) {
            // The addresses above end in "?" or "&" so that this can simply be appended.
            const std::string asked = address + "n=" + std::to_string(order);
            std::optional<Json> plain;
            for (const Asker& asker : askers) {
                const auto res = GetWithToken(client, asked, asker.token);
                ASSERT_TRUE(res);
                ASSERT_EQ(res->status, 200) << asked;
                const Json answer = ParseJson(res);
                SCOPED_TRACE(asked + " as " + asker.who + ", order " + std::to_string(order));
                // The lapsed asker has no favorites here, so an unknown token must get the guest's
                // answer and not an error.
                EXPECT_EQ(Marked(answer), Among(Listed(answer), asker.favorites));
                // The first answer, without its marks, is the standard for the three askers after
                // it. Since the orders change who comes first, each asker sets the standard in
                // some of them.
                if (!plain)
                    plain = Unmarked(answer);
                EXPECT_EQ(Unmarked(answer), *plain);
            }
        }
    } while (std::next_permutation(askers.begin(), askers.end(),
                                   [](const Asker& a, const Asker& b) { return std::string(a.who) < b.who; }));
    // Four askers can be put in 4! = 24 orders; fewer would mean that the loop did not start from
    // the sorted one.
    EXPECT_EQ(order, 24);
    // The pages listed some of each user's favorites, so the marks were put to the test.
    const Json first = ParseJson(GetWithToken(client, "/api/watches?page=1&locale=en&", ada));
    EXPECT_EQ(Marked(first), Among(Listed(first), ada_favorites));
    EXPECT_GE(Marked(first).size(), 2u);
}

TEST(AccountApi, AFavoriteToggledWhilePagesAreReadShowsInTheVeryNextPageOfThatUserOnly)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto setup = server.Client();
    const std::string ada = Register(setup, "Ada", "ada@example.com")["access_token"];
    const std::string bo = Register(setup, "Bo", "bo@example.com")["access_token"];
    Favor(setup, ada, 5); // stays throughout
    Favor(setup, bo, 2);
    const std::string page = "/api/watches?page=1&locale=en&";
    // The whole test relies on this page: watch 3, which is toggled, and the steady favorites 5
    // and 2 must all be on it.
    ASSERT_EQ(Listed(ParseJson(GetWithToken(setup, page, ""))), (std::set<int>{1, 2, 3, 4, 5, 6}));

    // Watch 3 goes in and out of Ada's favorites. `turns` counts twice per toggle: odd while one
    // is on its way, even once it is answered, when `favorite` says where it stands.
    constexpr int kToggles = 40;
    std::atomic<int> turns{0};
    std::atomic<bool> favorite{false}, done{false};
    std::atomic<int> stale{0}, foreign{0}, failed{0}, settled_reads{0};
    // `steady` holds the marks that must be in each answer to this token, and `own` says whether
    // the token is Ada's and may therefore see watch 3 as well.
    auto reader = [&](const std::string& token, std::set<int> steady, bool own, const std::string& path) {
        auto client = server.Client();
        while (!done) {
            // The order of these reads matters: first the count, then the expected state, then the
            // request, then the count again. If the count is even and unchanged at the end, no
            // toggle ran in between and `expected` held for the whole request.
            const int before = turns.load();
            const bool expected = favorite.load();
            const auto res = GetWithToken(client, path, token);
            const int after = turns.load();
            if (!res || res->status != 200) {
                ++failed;
                continue;
            }
            std::set<int> marked = Marked(ParseJson(res));
            // Takes 3 out of the set while noting whether it was there, so that the rest can be
            // compared with `steady` whatever the toggle is doing.
            const bool has3 = marked.erase(3) > 0;
            if (marked != steady || (!own && has3))
                ++foreign;
            // With a count of 2 before and after, the first toggle is complete and the second not
            // begun, so 3 must be marked. With 1 before, or 2 before and 3 after, a toggle was on
            // its way and either answer is right, so the read is not judged.
            if (own && before % 2 == 0 && before == after) {
                ++settled_reads;
                if (has3 != expected)
                    ++stale;
            }
        }
    };
    std::vector<std::thread> readers;
    // Pages with marks, and the favorites lists, which are kept whole for each user.
    for (const std::string& path : {page, std::string("/api/user/favorites")}) {
        // std::thread copies its arguments, so the token, the set and the path outlive this loop.
        // The copied lambda still refers to the counters above, which is why the readers are
        // joined before the test ends.
        readers.emplace_back(reader, ada, std::set<int>{5}, true, path);
        readers.emplace_back(reader, bo, std::set<int>{2}, false, path);
    }
    auto client = server.Client();
    for (int i = 0; i < kToggles; ++i) {
        // Even turns add and odd ones delete. The last of the forty, i = 39, deletes, which is why
        // only watch 5 is left at the end.
        const bool add = i % 2 == 0;
        ++turns;
        Favor(client, ada, 3, add);
        // Set before the second increment: a reader that sees the even count must also find the
        // new state here, or it would report a correct answer as stale.
        favorite = add;
        ++turns;
        // The very next page and watch for Ada say so, on this connection.
        EXPECT_EQ(Marked(ParseJson(GetWithToken(client, page, ada))), add ? (std::set<int>{3, 5}) : std::set<int>{5});
        EXPECT_EQ(ParseJson(GetWithToken(client, "/api/watches/3", ada))["watch"]["is_favorite"], add);
        EXPECT_EQ(ParseJson(GetWithToken(client, "/api/watches/3", bo))["watch"]["is_favorite"], false);
        EXPECT_EQ(Ids(ParseJson(GetWithToken(client, "/api/user/favorites", ada))["favorites"]),
                  add ? (std::vector<int>{5, 3}) : std::vector<int>{5}); // in the order they were added
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(stale, 0) << "of " << settled_reads << " reads between toggles";
    EXPECT_EQ(Ids(ParseJson(GetWithToken(client, "/api/user/favorites", ada))["favorites"]), (std::vector<int>{5}));
}

TEST(AccountApi, ARefreshWhileTheOldTokenIsInUseRefusesItFromTheNextRequestOn)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    const Json signup = Register(client, "Ada", "ada@example.com");
    const std::string old_access = signup["access_token"];
    const std::string other_session =
        ParseJson(LogIn(client, "ada@example.com", "correct horse battery"))["access_token"];
    Favor(client, old_access, 4);

    // Readers use the old token on an account page and on a catalogue page until well after the
    // refresh. `phase` is 0 before the refresh is sent, 1 while it is on its way, 2 once it is
    // answered: a request answered before it was sent is accepted, one sent after its answer is
    // refused.
    constexpr int kReaders = 4, kLate = 20;
    std::latch warmed(kReaders);
    std::atomic<int> phase{0};
    std::atomic<int> accepted_late{0}, refused_late{0}, refused_early{0}, failed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            auto own = server.Client();
            int late = 0;
            for (int i = 0; late < kLate; ++i) {
                const int sent = phase.load();
                // Each reader switches between the two pages with every request, and odd readers
                // start on the other one, so both are in use at any stage of the refresh.
                const bool profile = (i + r) % 2 == 0;
                const auto res =
                    GetWithToken(own, profile ? "/api/profile" : "/api/watches?page=1&locale=en&", old_access);
                const int answered = phase.load();
                // Only the profile may answer with another status, as its 401 is the refusal being
                // looked for. The catalogue has to answer 200 for a revoked token too.
                if (!res || (!profile && res->status != 200)) {
                    ++failed;
                    break;
                }
                // The catalogue shows acceptance through its marks: {4} while the token counts,
                // and none once the service treats its bearer as a guest.
                const bool accepted = profile ? res->status == 200 : Marked(ParseJson(res)) == std::set<int>{4};
                // Judged by the phase when the request was sent: from 2 on it must be refused.
                // Otherwise a refusal counts as too early only if the answer came while the phase
                // was still 0; requests that overlap the refresh may go either way.
                if (sent == 2) {
                    ++late;
                    ++(accepted ? accepted_late : refused_late);
                } else if (answered == 0 && !accepted) {
                    ++refused_early;
                }
                // The fifth request, so each reader has used the old token on both pages before
                // the refresh is sent.
                if (i == 4)
                    warmed.count_down();
            }
        });
    }
    warmed.wait();
    // Set before the refresh goes out, and 2 only after its answer is in. Moved the other way,
    // either store would make the readers judge requests that overlap the refresh.
    phase = 1;
    const Json renewed = ParseJson(PostForm(client, "/api/refresh", {{"refresh_token", signup["refresh_token"]}}));
    phase = 2;
    for (auto& t : readers)
        t.join();
    ASSERT_EQ(renewed["error"], false);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(refused_early, 0);
    EXPECT_EQ(accepted_late, 0);
    // Four readers with 20 late requests each make 80, so this also fails if a reader stopped
    // early.
    EXPECT_EQ(refused_late, kLate * kReaders);
    // The new token and the account's other session carry the marks.
    for (const std::string& token : {renewed["access_token"].get<std::string>(), other_session}) {
        EXPECT_EQ(GetWithToken(client, "/api/profile", token)->status, 200);
        EXPECT_EQ(Marked(ParseJson(GetWithToken(client, "/api/watches?page=1&locale=en&", token))), std::set<int>{4});
    }
}

} // namespace
} // namespace velmoro::test
