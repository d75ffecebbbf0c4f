// Two instances on one PostgreSQL database count one client address's sign-ups against one
// allowance, whichever instance each sign-up reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CatalogueRequests.h"

namespace velmoro::test {
namespace {

TEST(SharedLimits, SignUpsOfOneAddressOverTwoInstancesCountAgainstOneAllowance)
{
    const std::string database = CatalogueServer::PostgresDatabase("shared_sign_ups");
    ASSERT_FALSE(database.empty());
    CatalogueServer first({"--database", database, "--sign-ups-per-hour", "3"});
    CatalogueServer second({"--database", database, "--sign-ups-per-hour", "3"});
    ASSERT_TRUE(first.Start()) << first.Stderr();
    ASSERT_TRUE(second.Start()) << second.Stderr();
    auto a = first.Client();
    auto b = second.Client();

    // Three sign-ups spread over both instances use the address's allowance up.
    EXPECT_EQ(Register(a, "One", "one@example.com")["error"], false);
    EXPECT_EQ(Register(b, "Two", "two@example.com")["error"], false);
    EXPECT_EQ(Register(a, "Three", "three@example.com")["error"], false);

    // Both instances now refuse the address, in the service's error form with Retry-After.
    for (auto* client : {&a, &b}) {
        const std::string password = "correct horse battery";
        auto res = PostForm(
            *client, "/api/register",
            {{"name", "Four"}, {"email", "four@example.com"}, {"password", password}, {"c_password", password}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 429);
        ASSERT_TRUE(res->has_header("Retry-After"));
        EXPECT_GE(std::stoi(res->get_header_value("Retry-After")), 1);
        const Json body = ParseJson(res);
        EXPECT_EQ(body["error"], true);
        EXPECT_FALSE(body["message"].get<std::string>().empty());
    }
    // And nothing was made of the refused ones.
    const Json login =
        ParseJson(PostForm(b, "/api/login", {{"email", "four@example.com"}, {"password", "correct horse battery"}}));
    EXPECT_EQ(login["error"], true);

    // A restarted instance still counts what the other one allowed.
    EXPECT_EQ(first.Stop(), 0);
    CatalogueServer again({"--database", database, "--sign-ups-per-hour", "3"});
    ASSERT_TRUE(again.Start()) << again.Stderr();
    auto c = again.Client();
    auto res = PostForm(c, "/api/register",
                        {{"name", "Five"},
                         {"email", "five@example.com"},
                         {"password", "password five"},
                         {"c_password", "password five"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 429);
}

} // namespace
} // namespace velmoro::test
