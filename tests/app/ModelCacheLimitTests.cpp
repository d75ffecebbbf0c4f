// The model cache's limit, a stored setting: read at start-up, bad values turned down with a log
// line, and honoured by the shop as a user meets it, watch pages opened by links one after
// another on a scripted service whose model bundles it counts.

#include "TestEnvironment.h"
#include "app/Shell.h"
#include "backends/BundleCache.h"
#include "backends/ProtectedCredentials.h"
#include "backends/SqliteStoredSettings.h"
#include "platform/Engine.h"
#include "platform/Paths.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"
#include "screens/WatchesPageInfo.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/MemorySettings.h"
#include "tests/support/ModelFiles.h"
#include "tests/support/StepUntil.h"
#include "tests/support/TestServers.h"
#include "viewer/ARcontroller.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace velmoro {
namespace {

constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;

TEST(ModelCacheLimitTest, TheSettingGivesTheLimitInMiBAndABadOneFallsBackToTheDefaultWithALogLine)
{
    struct Case {
        const char* what;
        std::optional<std::variant<int, std::string>> stored;
        std::uintmax_t limit;
        bool logged;
    };
    const Case cases[] = {
        {"no setting", std::nullopt, 256 * kMiB, false},
        {"a small limit", 1, 1 * kMiB, false},
        {"a large limit", 2048, 2048 * kMiB, false},
        {"the largest", 64 * 1024, 64 * 1024 * kMiB, false},
        {"none at all", 0, 256 * kMiB, true},
        {"negative", -40, 256 * kMiB, true},
        {"absurdly large", 64 * 1024 + 1, 256 * kMiB, true},
        {"the largest int", 2147483647, 256 * kMiB, true},
        {"text", std::string("lots"), 256 * kMiB, true},
        {"a number as text", std::string("512"), 256 * kMiB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::MemorySettings settings;
        if (c.stored)
            settings.values[std::string(kModelCacheLimitSetting)] = *c.stored;
        test::CapturedLog log;
        EXPECT_EQ(BundleCache::LimitFromSettings(settings), c.limit);
        ASSERT_EQ(log.errors.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_NE(log.errors.front().find("ModelCacheLimitMiB"), std::string::npos) << log.errors.front();
            EXPECT_NE(log.errors.front().find("256 MiB"), std::string::npos) << log.errors.front();
        }
    }
}

// Watches 1 to 3, each with its own model bundle of about 400 KB; counts the bundle requests.
struct ModelShopService {
    std::mutex mutex;
    std::map<std::string, int> asked; // bundle path -> requests
    std::vector<std::uint8_t> bundle = [] {
        test::GlbBuilder glb;
        std::vector<float> triangle = {0, 0, 0, 0.02f, 0, 0, 0, 0, 0.02f};
        const int positions = glb.Accessor(glb.View(triangle), 5126, 3, "VEC3");
        glb.TriangleMesh("Watch", {{"POSITION", positions}}, -1);
        glb.View(std::vector<std::uint8_t>(400'000, 7)); // bulk, as a real model's textures are
        return glb.Build();
    }();
    test::HttpTestServer server; // last: it stops before what its handlers use goes

    ModelShopService()
    {
        auto json = [](std::string body) {
            return [body](const httplib::Request&, httplib::Response& response) {
                response.set_content(body, "application/json");
            };
        };
        for (const char* list : {"recommendations", "categories", "shops", "brands"})
            server.server().Get(std::string("/api/") + list,
                                json(std::string(R"({"next_page_id":0,")") + list + R"(":[]})"));
        server.server().Get(
            R"(/api/watches/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
                const std::string id = request.matches[1];
                response.set_content(R"({"error":false,"message":"","watch":{"id":)" + id + R"(,"name":"Watch )" + id +
                                         R"(","image":"","android_bundle":")" + server.Url("/m/" + id + ".glb") +
                                         R"(","price":"1 EUR"}})",
                                     "application/json");
            });
        server.server().Get(R"(/m/(\d+)\.glb)", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                ++asked[request.path];
            }
            response.set_content(reinterpret_cast<const char*>(bundle.data()), bundle.size(), "model/gltf-binary");
        });
        server.Start();
    }
    int Asked(const std::string& path)
    {
        std::lock_guard lock(mutex);
        return asked[path];
    }
};

class ModelCacheShopTest : public ::testing::Test {
protected:
    ModelCacheShopTest() { ::setenv("VELMORO_NETWORK", "any", 1); } // the loopback service is the network here
    ~ModelCacheShopTest() override { ::unsetenv("VELMORO_NETWORK"); }

    // Stores the limit as an earlier run (or the user) left it, before the app starts.
    void StoreLimit(int mib)
    {
        auto credentials = OpenProtectedCredentialStore();
        SqliteStoredSettings settings(SqliteStoredSettings::DefaultFile(), *credentials);
        settings.SetInt(kModelCacheLimitSetting, mib);
        ASSERT_TRUE(settings.Save().ok());
    }
    void StartShop()
    {
        ShellOptions options;
        options.headless = true;
        options.serviceUrl = service_.server.Url("");
        shell_ = std::make_unique<Shell>(options);
        Result<void> started = shell_->Start();
        ASSERT_TRUE(started.ok()) << started.error();
        // The scene's first frames: its components start, the link listener among them.
        for (int frame = 0; frame < 3; ++frame)
            shell_->StepFrame();
    }
    // Opens the watch's page by its link, as another launch or a shared link does, and steps
    // until its model is placed and "Try" usable: at most 5,000 frames, a short sleep after each
    // while the answers come from the server's thread.
    bool OpenWatch(int id)
    {
        shell_->QueueLink("velmoro://watch/" + std::to_string(id));
        const std::string name = "Watch " + std::to_string(id);
        auto step = [&] {
            shell_->StepFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        return test::StepUntil(
            step,
            [&] {
                const WatchesPageInfo* page = WatchesPageInfo::Instance.get();
                const ARcontroller* ar = ARcontroller::Instance.get();
                return page && ar && ar->ARObject && page->WatchTryButton->interactable() &&
                    page->WatchNameText->text() == name;
            },
            5000);
    }
    std::size_t CachedBundles() const
    {
        std::size_t files = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Paths::CacheDir() / "bundles", error))
            files += entry.is_regular_file() ? 1u : 0u;
        return files;
    }

    test::TempHome home_;
    ModelShopService service_;
    std::unique_ptr<Shell> shell_;
};

// With a limit of 1 MiB, two bundles of 400 KB fit and a third evicts the one used longest ago:
// 1 and 2 are downloaded, 1 is shown again from the cache (so 2 is now the older), and 3 evicts
// 2, not 1: 1 still comes from the cache, and 2 from the network once more.
TEST_F(ModelCacheShopTest, AStoredLimitEvictsTheLeastRecentlyUsedBundles)
{
    StoreLimit(1);
    StartShop();
    for (int id : {1, 2, 1, 3})
        ASSERT_TRUE(OpenWatch(id)) << "watch " << id;
    EXPECT_EQ(CachedBundles(), 2u);
    EXPECT_EQ(service_.Asked("/m/1.glb"), 1);
    EXPECT_EQ(service_.Asked("/m/2.glb"), 1);
    EXPECT_EQ(service_.Asked("/m/3.glb"), 1);
    ASSERT_TRUE(OpenWatch(1));
    EXPECT_EQ(service_.Asked("/m/1.glb"), 1) << "stored first but used more recently than 2, so kept";
    ASSERT_TRUE(OpenWatch(2));
    EXPECT_EQ(service_.Asked("/m/2.glb"), 2) << "evicted, so downloaded again";
    EXPECT_EQ(CachedBundles(), 2u);
}

// A limit lowered between two runs is kept from the start: the next run evicts the bundles used
// longest ago before anything is downloaded.
TEST_F(ModelCacheShopTest, ALimitLoweredSinceTheLastRunIsKeptFromTheStart)
{
    StartShop();
    for (int id : {1, 2, 3, 1})
        ASSERT_TRUE(OpenWatch(id)) << "watch " << id;
    EXPECT_EQ(CachedBundles(), 3u);
    shell_.reset();

    StoreLimit(1);
    StartShop();
    ASSERT_TRUE(test::StepUntil(
        [&] {
            shell_->StepFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&] { return CachedBundles() == 2; }, 2000));
    ASSERT_TRUE(OpenWatch(1));
    EXPECT_EQ(service_.Asked("/m/1.glb"), 1) << "the most recently used stays";
    ASSERT_TRUE(OpenWatch(2));
    EXPECT_EQ(service_.Asked("/m/2.glb"), 2) << "the least recently used went at the start";
}

// Without the setting (and with a bad one) the default of 256 MiB keeps all three.
TEST_F(ModelCacheShopTest, WithoutAUsableSettingTheDefaultLimitKeepsEveryBundle)
{
    StoreLimit(0);
    StartShop();
    for (int id : {1, 2, 3, 1, 2})
        ASSERT_TRUE(OpenWatch(id)) << "watch " << id;
    EXPECT_EQ(CachedBundles(), 3u);
    for (const char* path : {"/m/1.glb", "/m/2.glb", "/m/3.glb"})
        EXPECT_EQ(service_.Asked(path), 1) << path;
}

} // namespace
} // namespace velmoro
