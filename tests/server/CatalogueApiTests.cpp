// The catalogue endpoints as the app reads them: forms, paging, filters, single watches,
// the home feed, pictures and bad input.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <set>

#include "tests/support/CatalogueRequests.h"

namespace velmoro::test {
namespace {

// Compared as a whole set, so a field the server adds fails a test just as a missing one does.
std::set<std::string> Keys(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

// Searching backwards from position 0 can only match at the very start, so the rest of the string
// is not scanned. An empty prefix always matches.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Width and height from a PNG's header, or {0, 0} when it is not a PNG.
std::pair<int, int> PngSize(const std::string& bytes)
{
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    // 24 bytes are the signature (8), the first chunk's length and type (4 + 4), and then width
    // and height (4 + 4). The size is tested first because the compares and the reads below index
    // up to byte 23.
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    // Big-endian, as PNG stores its numbers. The casts matter where char is signed: a byte of 0x80
    // or more would otherwise widen to a negative value and spoil the upper bits. The bytes 00 00
    // 02 00 give 2 << 8 = 512.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
            (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

// The path and query of an absolute address under `base`.
std::string PathUnder(const std::string& url, const std::string& base)
{
    // The slash is part of the check so that a base ending in port 80 does not accept an address
    // on port 8080. It stays in the result, which can therefore be handed straight to client.Get.
    EXPECT_TRUE(StartsWith(url, base + "/")) << url;
    return url.substr(base.size());
}

// One entity endpoint: `key` names the array in its answer, and `total` is how many entries the
// demo data holds over all pages together.
struct ListCase {
    const char* path;
    const char* key;
    std::size_t total;
};

TEST(CatalogueApi, EntityListsPageThroughEveryEntryAsTheAppAsks)
{
    // Four to a page makes even the shortest list span pages: 8 shops take 2, 10 categories take 3
    // and 14 brands take 4.
    CatalogueServer server({"--page-size", "4"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    for (const ListCase& c : {ListCase{"/api/categories", "categories", 10}, ListCase{"/api/shops", "shops", 8},
                              ListCase{"/api/brands", "brands", 14}}) {
        SCOPED_TRACE(c.path);
        // The first page: no query at all, page=0 and page=1 are the same page.
        const Json first = ParseJson(client.Get(c.path));
        // Fatal, unlike the checks after it, because the lines below index into the answer by
        // name.
        ASSERT_TRUE(first.is_object());
        EXPECT_EQ(Keys(first), (std::set<std::string>{"error", c.key, "next_page_id"}));
        EXPECT_EQ(first["error"], false);
        // The trailing & leaves an empty parameter behind it, as the app sends it. The whole
        // answer is compared, so next_page_id has to agree too.
        for (const char* query : {"?page=0&locale=en&", "?page=1&locale=en&", "?locale=en"}) {
            EXPECT_EQ(ParseJson(client.Get(std::string(c.path) + query)), first) << query;
        }

        std::set<int> ids;
        // Follows next_page_id from page to page, starting with the answer already fetched.
        // `pages` counts the pages read so far, which is also the number of the current one.
        Json page = first;
        int pages = 1;
        while (true) {
            ASSERT_LE(page[c.key].size(), 4u);
            for (const Json& entry : page[c.key]) {
                EXPECT_EQ(Keys(entry), (std::set<std::string>{"id", "name", "image"}));
                // insert reports false for an id already seen, so overlapping pages show up here.
                // Entries skipped between pages show up in the total after the loop.
                EXPECT_TRUE(ids.insert(entry["id"].get<int>()).second) << "repeated id " << entry["id"];
                EXPECT_FALSE(entry["name"].get<std::string>().empty());
                PathUnder(entry["image"], server.base_url());
            }
            const int next = page["next_page_id"];
            if (next == 0)
                break;
            // Pages are numbered from 1 without gaps: after the first page the server must name 2,
            // then 3.
            EXPECT_EQ(next, pages + 1);
            // Stops the test when next_page_id never becomes 0. The longest list needs 4 pages
            // here, so 20 is far out of reach in normal running.
            ASSERT_LT(pages, 20) << "paging does not end";
            page = ParseJson(client.Get(std::string(c.path) + "?page=" + std::to_string(next) + "&locale=en&"));
            ++pages;
        }
        EXPECT_EQ(ids.size(), c.total);
        EXPECT_GE(pages, 2) << "the demo data should fill several pages";

        // Past the last page: an empty list that says there is nothing further.
        const Json beyond = ParseJson(client.Get(std::string(c.path) + "?page=50&locale=en&"));
        EXPECT_TRUE(beyond[c.key].empty());
        EXPECT_EQ(beyond["next_page_id"], 0);
    }
}

TEST(CatalogueApi, WatchesPageThroughTheWholeCatalogueWithCompleteRecords)
{
    // Runs with the server's own page size, which the checks below take to be 6. The 128 watches
    // then fill 21 pages and leave 2 for a 22nd.
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    std::vector<Json> watches;
    int page_number = 0; // the app's first request says page=0
    // The value 0 is both the app's first page and the end mark in next_page_id, so the end is
    // tested after the answer is read and not in the loop condition. The guard bounds a server
    // that never says 0.
    for (int guard = 0; guard < 100; ++guard) {
        const Json page =
            ParseJson(GetWithToken(client, "/api/watches?page=" + std::to_string(page_number) + "&locale=en&", ""));
        ASSERT_TRUE(page.is_object());
        ASSERT_EQ(Keys(page), (std::set<std::string>{"error", "watches", "next_page_id"}));
        EXPECT_LE(page["watches"].size(), 6u);
        for (const Json& w : page["watches"])
            watches.push_back(w);
        page_number = page["next_page_id"];
        if (page_number == 0)
            break;
    }
    // Checked before the records, since the counts and ratios further down are chosen for a
    // catalogue of this size.
    ASSERT_EQ(watches.size(), 128u);

    // The exact fields of a watch record, no more and no fewer.
    const std::set<std::string> kWatchKeys{
        "id",       "name",        "description",      "image",   "ios_bundle", "android_bundle", "price",
        "diameter", "is_favorite", "deep_linking_url", "buy_url", "brand_id",   "brand_name",     "categories",
        "shop_id",  "shop_name",   "options"};
    std::set<int> ids;
    std::set<std::string> bundles;
    int without_buy_url = 0, blank_options = 0;
    for (const Json& w : watches) {
        SCOPED_TRACE(w.dump());
        // Fatal, because the lines below read these fields from a const object, where indexing a
        // key that does not exist is not allowed.
        ASSERT_EQ(Keys(w), kWatchKeys);
        const int id = w["id"];
        EXPECT_TRUE(ids.insert(id).second);
        EXPECT_EQ(w["deep_linking_url"], "velmoro://watch/" + std::to_string(id));
        EXPECT_TRUE(StartsWith(w["price"], "€")) << w["price"];
        // The diameter has to travel as a JSON integer, whereas the price is text with its
        // currency sign in front.
        EXPECT_TRUE(w["diameter"].is_number_integer());
        EXPECT_GE(w["diameter"].get<int>(), 30);
        // The requests above carry an empty token, so no watch may come back marked as a
        // favourite.
        EXPECT_EQ(w["is_favorite"], false);
        EXPECT_TRUE(w["categories"].is_string());
        EXPECT_FALSE(w["categories"].get<std::string>().empty());
        EXPECT_FALSE(w["brand_name"].get<std::string>().empty());
        EXPECT_FALSE(w["description"].get<std::string>().empty());
        // An empty buy_url is valid and means there is nowhere to buy the watch. It is counted
        // here so that the demo data can be held to having some, but fewer than 20.
        const std::string buy = w["buy_url"];
        if (buy.empty()) {
            ++without_buy_url;
        } else {
            EXPECT_TRUE(StartsWith(buy, "https://")) << buy;
        }
        EXPECT_TRUE(StartsWith(PathUnder(w["image"], server.base_url()), "/media/watches/"));
        const std::string bundle = PathUnder(w["android_bundle"], server.base_url());
        EXPECT_TRUE(StartsWith(bundle, "/media/models/") && bundle.find(".glb?v=") != std::string::npos) << bundle;
        // The set holds the path together with its ?v= part, so two watches count as sharing a
        // model only when both agree.
        bundles.insert(bundle);
        ASSERT_TRUE(w["options"].is_array());
        EXPECT_FALSE(w["options"].empty());
        for (const Json& o : w["options"]) {
            EXPECT_EQ(Keys(o), (std::set<std::string>{"name", "link", "value"}));
            // Blank names and values are allowed in options; they are counted to make sure the
            // demo data contains some.
            if (o["name"] == "" || o["value"] == "")
                ++blank_options;
        }
    }
    EXPECT_GT(without_buy_url, 0) << "some watch should lead to the app's not-available path";
    EXPECT_LT(without_buy_url, 20);
    EXPECT_GT(blank_options, 0) << "some option lines should have an empty name or value";
    // Strictly fewer addresses than watches means at least two watches point to the same model,
    // while the next check keeps sharing the exception.
    EXPECT_LT(bundles.size(), watches.size()) << "a few watches should share a model";
    EXPECT_GT(bundles.size(), 100u);
}

// One filter and how to verify its results. `field` also picks the kind of check: "categories" is
// matched as text by name, the other fields as numbers by id.
struct FilterCase {
    const char* key; // as it travels in the query
    const char* list_path; // where the filter's entities come from
    const char* list_key;
    const char* field; // what every watch of the list must match
};

TEST(CatalogueApi, FiltersSelectTheWatchesOfACategoryShopOrBrandWithBracketsPlainOrEncoded)
{
    // With 10 to a page, the first page of a list holds all 10 categories and all 8 shops, but
    // only 10 of the 14 brands. The check on the number of watches seen per shop depends on this.
    CatalogueServer server({"--page-size", "10"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    // Each filter appears with plain brackets and percent-encoded ones. The encoded forms use
    // upper-case and lower-case hex digits, which mean the same.
    const FilterCase cases[] = {
        {"categories[]", "/api/categories", "categories", "categories"},
        {"categories%5B%5D", "/api/categories", "categories", "categories"},
        {"shops[]", "/api/shops", "shops", "shop_id"},
        {"shops%5b%5d", "/api/shops", "shops", "shop_id"},
        {"brands[]", "/api/brands", "brands", "brand_id"},
        {"brands%5B%5D", "/api/brands", "brands", "brand_id"},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.key);
        // Every entity of the first page of its list, each paged through to the end.
        const Json entities = ParseJson(client.Get(std::string(c.list_path) + "?page=1&locale=en&"))[c.list_key];
        ASSERT_FALSE(entities.empty());
        // Ids gathered over all entities of the case. Being a set, it counts a watch once even if
        // several categories list it.
        std::set<int> seen;
        for (const Json& entity : entities) {
            const int id = entity["id"];
            int page = 0;
            int count = 0;
            for (int guard = 0; guard < 30; ++guard) {
                std::string path = "/api/watches?" + std::string(c.key) + "=" + std::to_string(id);
                if (page != 1)
                    path += "&page=" + std::to_string(page);
                path += "&locale=en&";
                const Json answer = ParseJson(GetWithToken(client, path, ""));
                ASSERT_EQ(answer["error"], false);
                for (const Json& w : answer["watches"]) {
                    ++count;
                    seen.insert(w["id"].get<int>());
                    // A watch carries its categories as one string of names, so the category's
                    // name is looked for inside it. Shop and brand are single ids and can be
                    // compared directly.
                    if (std::string(c.field) == "categories") {
                        EXPECT_NE(w["categories"].get<std::string>().find(entity["name"].get<std::string>()),
                                  std::string::npos)
                            << w["name"] << " listed under " << entity["name"];
                    } else {
                        EXPECT_EQ(w[c.field], id) << w["name"];
                    }
                }
                page = answer["next_page_id"];
                if (page == 0)
                    break;
            }
            // Without this, a filter that returned nothing would pass, as the checks inside the
            // loop would never run.
            EXPECT_GT(count, 0) << entity["name"] << " has no watches";
        }
        // Only shops can be held to the full catalogue here: all of them fit on the one page of
        // entities, whereas some brands are left off it.
        if (std::string(c.field) == "shop_id") {
            EXPECT_EQ(seen.size(), 128u) << "every watch is sold by a listed shop";
        }
    }

    // Several values of one kind are alternatives; kinds combine.
    const Json both = ParseJson(client.Get("/api/watches?brands[]=1&brands[]=2&page=1"));
    for (const Json& w : both["watches"])
        EXPECT_TRUE(w["brand_id"] == 1 || w["brand_id"] == 2);
    const Json narrowed = ParseJson(client.Get("/api/watches?brands[]=1&shops[]=2"));
    for (const Json& w : narrowed["watches"])
        EXPECT_TRUE(w["brand_id"] == 1 && w["shop_id"] == 2);
    // An id nobody has: an empty list, not an error.
    const Json none = ParseJson(client.Get("/api/watches?categories[]=999&page=0&locale=en&"));
    EXPECT_TRUE(none["watches"].empty());
    EXPECT_EQ(none["next_page_id"], 0);
}

// Every watch of a query, page by page; its ids in order.
std::vector<int> AllIds(httplib::Client& client, const std::string& query)
{
    std::vector<int> ids;
    // Starts at 1, so that 0 can serve as the loop's end mark. The query is put into the address
    // as it stands, so callers must already have encoded it.
    int page = 1;
    for (int guard = 0; guard < 200 && page != 0; ++guard) {
        const Json answer =
            ParseJson(GetWithToken(client, "/api/watches?" + query + "&page=" + std::to_string(page), ""));
        // Records a failure and hands back what was collected so far, as this helper cannot end
        // the calling test itself. The object test comes first because the error field can only be
        // looked up in an object.
        if (!answer.is_object() || answer["error"] != false) {
            ADD_FAILURE() << query << ": " << answer.dump();
            break;
        }
        for (const Json& w : answer["watches"])
            ids.push_back(w["id"]);
        page = answer["next_page_id"];
    }
    return ids;
}

std::string AsciiLower(std::string text)
{
    // tolower needs a value in the range of unsigned char, hence the inner cast. In the default C
    // locale the bytes of letters beyond ASCII stay as they are, so those letters are tested
    // separately, by comparing two server answers.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(CatalogueApi, SearchFindsTheTextInNameBrandShopCategoriesOrDescriptionInAnyLetterCase)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    // What each search should find, worked out from the whole catalogue.
    std::vector<Json> catalogue;
    // Read without any search, so the expected results do not rest on the code under test.
    for (int page = 1; page != 0;) {
        const Json answer = ParseJson(client.Get("/api/watches?page=" + std::to_string(page)));
        for (const Json& w : answer["watches"])
            catalogue.push_back(w);
        page = answer["next_page_id"];
    }
    ASSERT_EQ(catalogue.size(), 128u);
    // Returns ids in catalogue order. They are compared as vectors, so a search must also keep the
    // order of the plain list.
    auto expected = [&](const std::string& text) {
        std::vector<int> ids;
        for (const Json& w : catalogue) {
            std::string haystack;
            for (const char* field : {"name", "brand_name", "shop_name", "categories", "description"}) {
                // The line break keeps a match from running over from the end of one field into
                // the start of the next.
                haystack += AsciiLower(w[field]) + "\n";
            }
            if (haystack.find(AsciiLower(text)) != std::string::npos)
                ids.push_back(w["id"]);
        }
        return ids;
    };

    // `sent` and `text` are kept apart because the expected result is worked out from the decoded,
    // trimmed text, while the server has to do that decoding and trimming itself.
    struct SearchCase {
        const char* sent; // as it travels in the query
        const char* text; // what it means
        bool some; // whether the demo catalogue has matches
    };
    // The wildcard rows would go wrong if the text reached a LIKE pattern unescaped: "_" stands
    // for any one character there and would match every watch with any text, where the plain
    // character matches none.
    const SearchCase cases[] = {
        {"fjord", "fjord", true}, // a line in watch names
        {"KESTREL%20%26%20VANE", "kestrel & vane", true}, // a brand, encoded, upper case
        {"harbour", "harbour", true}, // a shop and a line
        {"Diver", "diver", true}, // a category
        {"forest%20green", "forest green", true}, // words of the description
        {"%20%20steel%20", "steel", true}, // spaces around are not part of it
        {"no-such-watch", "no-such-watch", false}, // nothing: an empty list
        {"100%25", "100%", false}, // SQL's wildcards are plain text
        {"_", "_", false},
        {"%27%3B%20DROP%20TABLE%20watches%3B--", "'; drop table watches;--", false},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.sent);
        const std::vector<int> found = AllIds(client, std::string("search=") + c.sent);
        EXPECT_EQ(found, expected(c.text));
        // Equality alone would also hold if both sides were empty, for instance after a change to
        // the demo data. This pins down which searches must find something.
        EXPECT_EQ(!found.empty(), c.some);
    }
    // Many matches are paged like every list.
    const Json first = ParseJson(client.Get("/api/watches?search=steel&page=1"));
    // A full page of 6 and a next page of 2 show that "steel" has more than 6 matches and that the
    // search is cut into pages.
    EXPECT_EQ(first["watches"].size(), 6u);
    EXPECT_EQ(first["next_page_id"], 2);
    const Json none = ParseJson(client.Get("/api/watches?search=no-such-watch"));
    EXPECT_EQ(none["error"], false);
    EXPECT_TRUE(none["watches"].empty());
    EXPECT_EQ(none["next_page_id"], 0);
    // Letters beyond ASCII match in either case; a search narrows a filter.
    EXPECT_FALSE(AllIds(client, "search=lumi%C3%A8re").empty());
    // In UTF-8, %C3%88 is the capital and %C3%A8 the small form of the same letter. The check
    // above rules out that the two answers agree only by being empty.
    EXPECT_EQ(AllIds(client, "search=LUMI%C3%88RE"), AllIds(client, "search=lumi%C3%A8re"));
    std::vector<int> both;
    const std::vector<int> diver = expected("diver"), brand = AllIds(client, "brands[]=3");
    // set_intersection needs both inputs in ascending order, so this relies on the server listing
    // watches by rising id. The result keeps that order and can be compared directly with the
    // combined query.
    std::set_intersection(diver.begin(), diver.end(), brand.begin(), brand.end(), std::back_inserter(both));
    EXPECT_EQ(AllIds(client, "search=diver&brands[]=3"), both);
    // A blank search lists everything; an overlong one is bad input.
    EXPECT_EQ(AllIds(client, "search=").size(), 128u);
    // Plain letters throughout, so the length is the only thing the server can object to.
    auto overlong = client.Get("/api/watches?search=" + std::string(300, 'a'));
    ASSERT_TRUE(overlong);
    EXPECT_EQ(overlong->status, 400);
}

TEST(CatalogueApi, WatchByIdAnswersTheWatchOrASuccessfulRefusal)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    auto found = GetWithToken(client, "/api/watches/57", "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    const Json watch = ParseJson(found);
    EXPECT_EQ(watch["error"], false);
    EXPECT_EQ(watch["watch"]["id"], 57);
    EXPECT_EQ(watch["watch"]["deep_linking_url"], "velmoro://watch/57");
    // The same record as in the list.
    const Json list = ParseJson(client.Get("/api/watches?page=10"));
    for (const Json& w : list["watches"]) {
        if (w["id"] == 57) {
            EXPECT_EQ(w, watch["watch"]);
        }
    }

    auto missing = GetWithToken(client, "/api/watches/9999", "");
    ASSERT_TRUE(missing);
    // An id that is well formed but unknown is answered with status 200, and the refusal is in the
    // body: error is true, with a message. A malformed id gets 400 instead, as the bad input test
    // shows.
    EXPECT_EQ(missing->status, 200);
    const Json refusal = ParseJson(missing);
    EXPECT_EQ(refusal["error"], true);
    EXPECT_FALSE(refusal["message"].get<std::string>().empty());
    EXPECT_FALSE(refusal.contains("watch"));
}

TEST(CatalogueApi, RecommendationsLeadToWatchesCategoriesAndBrandsThatExist)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    const Json feed = ParseJson(client.Get("/api/recommendations"));
    EXPECT_EQ(Keys(feed), (std::set<std::string>{"error", "recommendations", "next_page_id"}));
    ASSERT_EQ(feed["recommendations"].size(), 10u);
    std::set<int> types;
    for (const Json& r : feed["recommendations"]) {
        SCOPED_TRACE(r.dump());
        EXPECT_EQ(Keys(r), (std::set<std::string>{"name", "image", "relation_id", "relation_type"}));
        // Says what relation_id refers to: 1 is a watch, 2 a category and 3 a brand. The else
        // branch below takes whatever is not 1 or 2 for a brand, and the check on `types` after
        // the loop makes sure that no other value occurs and that each of the three does.
        const int type = r["relation_type"];
        types.insert(type);
        const int id = r["relation_id"];
        auto picture = client.Get(PathUnder(r["image"], server.base_url()));
        ASSERT_TRUE(picture);
        EXPECT_EQ(PngSize(picture->body), (std::pair{640, 360}));
        if (type == 1) {
            // The status would not tell, since an unknown watch is also answered with 200; the
            // error field does.
            EXPECT_EQ(ParseJson(client.Get("/api/watches/" + std::to_string(id)))["error"], false);
        } else {
            const std::string key = type == 2 ? "categories[]" : "brands[]";
            // A filter with an unknown id gives an empty list and no error, so only a non-empty
            // list proves that the category or brand is in use.
            EXPECT_FALSE(ParseJson(client.Get("/api/watches?" + key + "=" + std::to_string(id)))["watches"].empty());
        }
    }
    EXPECT_EQ(types, (std::set<int>{1, 2, 3}));
}

TEST(CatalogueApi, PicturesArePngsOfPhoneSizeWithCacheHeaders)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    struct PictureCase {
        std::string path;
        std::pair<int, int> size;
    };
    const Json first_watch = ParseJson(client.Get("/api/watches"))["watches"][0];
    const Json first_category = ParseJson(client.Get("/api/categories"))["categories"][0];
    const Json first_shop = ParseJson(client.Get("/api/shops"))["shops"][0];
    const Json first_brand = ParseJson(client.Get("/api/brands"))["brands"][0];
    // The addresses as an earlier app, or a link kept from then, asks for them: without ?v=.
    auto unversioned = [&](const Json& url) {
        const std::string path = PathUnder(url, server.base_url());
        // Without a '?' find gives npos, and substr then returns the whole path.
        return path.substr(0, path.find('?'));
    };
    const PictureCase cases[] = {
        {unversioned(first_watch["image"]), {512, 512}},
        {unversioned(first_category["image"]), {512, 384}},
        {unversioned(first_shop["image"]), {640, 360}},
        {unversioned(first_brand["image"]), {512, 512}},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.path);
        // An empty bearer token and an Accept header asking for JSON must not keep the picture
        // from being served.
        auto res = client.Get(c.path, {{"Authorization", "Bearer "}, {"Accept", "application/json"}});
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
        EXPECT_NE(res->get_header_value("Cache-Control").find("max-age="), std::string::npos);
        EXPECT_EQ(PngSize(res->body), c.size);
        const std::string etag = res->get_header_value("ETag");
        ASSERT_FALSE(etag.empty());
        // Asked again: the same bytes; with the tag: not modified.
        EXPECT_EQ(client.Get(c.path)->body, res->body);
        // The forms in which If-None-Match may name the current picture: the tag itself, its weak
        // form, one of several in a list, and the star that matches anything. The explicit
        // std::string gives the list's elements one type, which the loop needs.
        for (const std::string& tags : {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
            auto again = client.Get(c.path, {{"If-None-Match", tags}});
            ASSERT_TRUE(again);
            EXPECT_EQ(again->status, 304) << tags;
            EXPECT_TRUE(again->body.empty());
            EXPECT_EQ(again->get_header_value("ETag"), etag);
        }
        // A tag that does not match brings the full answer, so the 304s above come from the
        // comparison and not from the mere presence of the header.
        EXPECT_EQ(client.Get(c.path, {{"If-None-Match", "\"other\""}})->status, 200);
        // The address that names the version is the same for ever; another version is not.
        const std::string version = etag.substr(1, etag.size() - 2);
        auto versioned = client.Get(c.path + "?v=" + version);
        ASSERT_TRUE(versioned);
        // 31536000 seconds are 365 days. Such a long life suits only an address whose version
        // matches the content; the mismatched v=0 below gets 300 seconds, or five minutes.
        EXPECT_EQ(versioned->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
        EXPECT_EQ(versioned->body, res->body);
        EXPECT_EQ(client.Get(c.path + "?v=0")->get_header_value("Cache-Control"), "public, max-age=300");
    }
    // Catalogue answers may be reused for a short while; a logged-in user's only by that user.
    const auto guest = client.Get("/api/watches?page=1");
    EXPECT_EQ(guest->get_header_value("Cache-Control"), "public, max-age=60");
    // Tells shared caches to keep answers apart by the Authorization header, so that a guest's
    // copy is not handed to a logged-in user.
    EXPECT_EQ(guest->get_header_value("Vary"), "Authorization");
    const std::string token = Register(client, "Ada", "ada@example.com")["access_token"];
    EXPECT_EQ(GetWithToken(client, "/api/watches?page=1", token)->get_header_value("Cache-Control"),
              "private, max-age=60");
}

// The columns of a PNG's rows [top, bottom) that differ clearly from the colour at the row's
// left end: the extent of what is drawn on the band, as {first, last}, or {-1, -1}.
std::pair<int, int> InkExtent(const std::string& png, int top, int bottom)
{
    png_image image{};
    // libpng's simplified interface requires a zeroed structure with the version set before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {-1, -1};
    // Set after the header has been read, which fills in the image's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. The pixels then arrive as 3 bytes each, whatever the
    // file stores.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, which the offset y * width * 3 below
    // relies on.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {-1, -1};
    const int width = static_cast<int>(image.width);
    int first = -1, last = -1;
    // `bottom` is exclusive and must not exceed the picture's height, as rows are read without a
    // further check.
    for (int y = top; y < bottom; ++y) {
        const unsigned char* row = &pixels[static_cast<std::size_t>(y * width * 3)];
        for (int x = 0; x < width; ++x) {
            int difference = 0;
            // The reference is the pixel in column 3 of the same row, so a background that changes
            // from row to row does not count as ink. The differences of the three channels are
            // added up: 50 + 50 + 30 = 130 counts as ink, 40 + 40 + 40 = 120 does not.
            for (int c = 0; c < 3; ++c)
                difference += std::abs(row[x * 3 + c] - row[3 * 3 + c]);
            if (difference > 120) {
                // Widened over all rows of the band, so the result spans the outermost ink on
                // either side and not that of a single row.
                if (first < 0 || x < first)
                    first = x;
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

TEST(CatalogueApi, BrandAndShopPicturesCarryTheirNames)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();
    struct NameCase {
        const char* longer; // picture of an entry with a long name
        const char* shorter; // and of one with a short name
        int top, bottom; // the band the name is set on
    };
    const NameCase cases[] = {
        {"/media/brands/2.png", "/media/brands/4.png", 400, 450}, // "Kestrel & Vane", "Halden"
        {"/media/shops/6.png", "/media/shops/8.png", 14, 58}, // "Northside Watch Co.", "Crown & Dial"
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.longer);
        const auto longer = InkExtent(client.Get(c.longer)->body, c.top, c.bottom);
        const auto shorter = InkExtent(client.Get(c.shorter)->body, c.top, c.bottom);
        // InkExtent gives -1 when the picture cannot be read or the band is blank; the widths
        // below would mean nothing then.
        ASSERT_GE(longer.first, 0);
        ASSERT_GE(shorter.first, 0);
        // Both are centred; the longer name spans clearly more of the picture.
        EXPECT_GT(longer.second - longer.first, (shorter.second - shorter.first) * 3 / 2);
        EXPECT_LT(longer.first, shorter.first);
    }
}

TEST(CatalogueApi, PicturesComeOutTheSameFromAFreshDataFolder)
{
    std::string first, second;
    // The server lives inside the loop body, so the first one is gone before the second starts.
    // Looping over pointers lets each pass fill one of the outer strings.
    for (std::string* out : {&first, &second}) {
        CatalogueServer server;
        ASSERT_TRUE(server.Start()) << server.Stderr();
        auto res = server.Client().Get("/media/watches/17.png");
        ASSERT_TRUE(res);
        *out = res->body;
    }
    // Two empty bodies would also be equal, so the first is checked to hold something.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

TEST(CatalogueApi, BadInputIsAnswered4xxAndTheServiceCarriesOn)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    auto client = server.Client();

    struct BadCase {
        const char* path;
        int status;
    };
    // A value that cannot be read as a number in range gets 400; an address that names nothing
    // gets 404. A number must fill the whole text, so 2x and 12abc fail, and 99999999999 is beyond
    // the 2147483647 a 32-bit int can hold. Unlike a blank search, a blank filter value is an
    // error.
    const BadCase cases[] = {
        {"/api/watches?page=abc", 400},
        {"/api/watches?page=-1", 400},
        {"/api/watches?page=1.5", 400},
        {"/api/watches?page=99999999999999", 400},
        {"/api/categories?page=%00", 400},
        {"/api/brands?page=2x&locale=en&", 400},
        {"/api/watches/abc", 400},
        {"/api/watches/12abc", 400},
        {"/api/watches/-3", 400},
        {"/api/watches/99999999999", 400},
        {"/api/watches?categories[]=x", 400},
        {"/api/watches?shops%5B%5D=", 400},
        {"/api/nothing-here", 404},
        {"/media/watches/9999.png", 404},
        {"/media/models/0.glb", 404},
        {"/media/watches/..%2F..%2Fcatalogue.db", 404},
        {"/media/../catalogue.db", 404},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client.Get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // With exceptions turned off, a body that is not JSON yields a discarded value, which is
        // not an object. The next line then fails with the raw body in its message instead of the
        // test ending in an exception.
        const Json body = Json::parse(res->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << res->body;
        EXPECT_EQ(body["error"], true);
    }
    // Sent to the same server after all the bad requests, to show that it still answers normally.
    auto after = client.Get("/api/categories");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

} // namespace
} // namespace velmoro::test
