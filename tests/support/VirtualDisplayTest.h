#pragma once

// A suite of window tests under one virtual X display: started before the suite's first test
// (which fails when there is none) and stopped after its last.

#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmoro::test {

class VirtualDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        display_ = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE(display_->ok()) << display_->error();
    }
    static void TearDownTestSuite() { display_.reset(); }

    static inline std::unique_ptr<VirtualDisplay> display_;
};

} // namespace velmoro::test
