// Raising the open-file limit at start.
#include "platform/FileLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

TEST(FileLimit, SoftLimitIsRaisedToTheHardLimit)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_cur > 64) {
        // Start from a low soft limit so that there is something to raise.
        const rlimit lowered{64, before.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    const std::uint64_t raised = RaiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(raised, std::uint64_t(after.rlim_cur));
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    if (before.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(after.rlim_cur, before.rlim_max);
    } else {
        EXPECT_GT(after.rlim_cur, rlim_t(64));
    }
}
