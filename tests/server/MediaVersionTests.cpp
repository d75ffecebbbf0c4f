// The media addresses in the catalogue's records name their version, so that a client may keep
// what it fetched from them for good: at the current version a picture or bundle is answered as
// immutable, the address changes when the generators draw differently, and a version that is no
// longer the current one still gets the file, but only for a short while.
#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/CatalogueRequests.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/TempDir.h"

namespace velmoro::test {
namespace {

constexpr const char* kImmutable = "public, max-age=31536000, immutable";

// The media addresses of the records, as paths under the service: a watch's picture and bundle,
// and the pictures of the first category, shop, brand and home-feed entry.
std::map<std::string, std::string> MediaOfRecords(CatalogueServer& server)
{
    auto client = server.Client();
    const std::string base = server.base_url();
    auto path = [&](const Json& url) {
        const std::string text = url.get<std::string>();
        EXPECT_EQ(text.rfind(base + "/media/", 0), 0u) << text;
        return text.substr(base.size());
    };
    const Json watch = ParseJson(client.Get("/api/watches/4"))["watch"];
    EXPECT_EQ(watch["ios_bundle"], watch["android_bundle"]);
    return {
        {"watch", path(watch["image"])},
        {"bundle", path(watch["android_bundle"])},
        {"category", path(ParseJson(client.Get("/api/categories"))["categories"][0]["image"])},
        {"shop", path(ParseJson(client.Get("/api/shops"))["shops"][0]["image"])},
        {"brand", path(ParseJson(client.Get("/api/brands"))["brands"][0]["image"])},
        {"home", path(ParseJson(client.Get("/api/recommendations"))["recommendations"][0]["image"])},
    };
}

std::string WithoutQuery(const std::string& path) { return path.substr(0, path.find('?')); }

std::map<std::string, std::string> Env(const std::string& generation)
{
    std::map<std::string, std::string> env{{"VELMORO_DEMO_PASSWORD", CatalogueServer::kDemoPassword}};
    if (!generation.empty())
        env["VELMORO_TEST_MEDIA_GENERATION"] = generation;
    return env;
}

TEST(MediaVersions, RecordsCarryVersionedAddressesAnsweredAsImmutableWithTheUnversionedFile)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    // Asked before any picture is drawn: the versions are known without drawing.
    const auto media = MediaOfRecords(server);
    for (const auto& [what, path] : media) {
        SCOPED_TRACE(what + " " + path);
        ASSERT_NE(path.find("?v="), std::string::npos);
        EXPECT_GT(path.size(), path.find("?v=") + 3);
        const auto versioned = client.Get(path);
        ASSERT_TRUE(versioned);
        ASSERT_EQ(versioned->status, 200);
        EXPECT_EQ(versioned->get_header_value("Cache-Control"), kImmutable);
        const std::string etag = versioned->get_header_value("ETag");
        ASSERT_FALSE(etag.empty());
        // The same tag when revalidated, and the same file, tag and caching as before at the
        // address without a version.
        const auto revalidated = client.Get(path, {{"If-None-Match", etag}});
        ASSERT_TRUE(revalidated);
        EXPECT_EQ(revalidated->status, 304);
        const auto plain = client.Get(WithoutQuery(path));
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->status, 200);
        EXPECT_EQ(plain->body, versioned->body);
        EXPECT_EQ(plain->get_header_value("ETag"), etag);
        EXPECT_EQ(plain->get_header_value("Cache-Control"), "public, max-age=86400");
        // The file's own tag as the version still names it for ever.
        EXPECT_EQ(
            client.Get(WithoutQuery(path) + "?v=" + etag.substr(1, etag.size() - 2))->get_header_value("Cache-Control"),
            kImmutable);
    }
    // Each asset has a version of its own.
    EXPECT_NE(media.at("watch").substr(media.at("watch").find("?v=")),
              media.at("brand").substr(media.at("brand").find("?v=")));
}

TEST(MediaVersions, AnotherGeneratorsVersionGivesNewAddressesAndTheOldOnesAreNoLongerImmutable)
{
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> bodies;
    TempDir data; // one data folder for both runs, as an upgraded service keeps its own
    {
        CatalogueServer server(data.path(), {}, Env(""));
        server.UseTestClock();
        ASSERT_TRUE(server.Start()) << server.Stderr();
        before = MediaOfRecords(server);
        for (const auto& [what, path] : before)
            bodies[what] = server.Client().Get(path)->body;
    }
    CatalogueServer server(data.path(), {}, Env("next"));
    server.UseTestClock();
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    const auto after = MediaOfRecords(server);
    for (const auto& [what, path] : after) {
        SCOPED_TRACE(what + " " + path);
        const std::string& old = before.at(what);
        EXPECT_NE(path, old) << "a new version gives a new address";
        EXPECT_EQ(WithoutQuery(path), WithoutQuery(old)) << "of the same asset";
        const auto current = client.Get(path);
        ASSERT_TRUE(current);
        EXPECT_EQ(current->status, 200);
        EXPECT_EQ(current->get_header_value("Cache-Control"), kImmutable);
        // The old address (a record a client kept) gets the current file, for a short while.
        const auto stale = client.Get(old);
        ASSERT_TRUE(stale);
        EXPECT_EQ(stale->status, 200);
        EXPECT_EQ(stale->body, current->body);
        EXPECT_EQ(stale->get_header_value("Cache-Control"), "public, max-age=300");
        EXPECT_FALSE(current->body.empty());
    }
    // A version that never was is no version either.
    EXPECT_EQ(client.Get(WithoutQuery(after.at("watch")) + "?v=nonsense")->get_header_value("Cache-Control"),
              "public, max-age=300");
}

} // namespace
} // namespace velmoro::test
