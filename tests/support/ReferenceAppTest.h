#pragma once

// The real scene in the app harness against one reference service for the whole test suite
// (velmoro-catalogue on a free loopback port; starting it seeds the demo catalogue), and the
// start-up that waits until the home feed and the first page of each tab are built.

#include "tests/support/AppHarness.h"
#include "tests/support/CatalogueRequests.h"

#include "platform/SceneObject.h"
#include "screens/UiController.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoro::test {

class ReferenceAppTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        service_ = new test::CatalogueServer();
        ASSERT_TRUE(service_->Start()) << service_->Stderr();
    }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }

    test::Json Get(const std::string& path)
    {
        httplib::Client client = service_->Client();
        return test::ParseJson(client.Get(path));
    }

    // Starts the app on the service and waits for the home feed and the first page of each tab.
    void Launch()
    {
        app.Load(service_->base_url());
        ASSERT_TRUE(app.StepUntil([&] {
            return ui().HomeItemContent->childCount() == 10 && ui().CategoriesPageContent->childCount() == 6 &&
                ui().ShopPageContent->childCount() == 6 && ui().BrandPageContent->childCount() == 6;
        }));
    }

    UiController& ui() { return *UiController::Instance.get(); }

    static inline test::CatalogueServer* service_ = nullptr;
    AppHarness app;
};

} // namespace velmoro::test
