// A fixture with one initialised instance in a host of its own.
#pragma once

#include "ClapPlugin.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::clap_test
{
template <typename Base = ::testing::Test>
class WithPlugin : public Base
{
protected:
    void SetUp() override
    {
        plugin = std::make_unique<ClapPlugin> (host);
        ASSERT_TRUE (plugin->isReady()) << plugin->error;
    }

    void TearDown() override
    {
        plugin.reset();
        EXPECT_EQ (host.misuse.load(), 0) << "host services called from the wrong thread or with unknown ids";
    }

    ClapHost host;
    std::unique_ptr<ClapPlugin> plugin;
};
} // namespace tarnwick::clap_test
