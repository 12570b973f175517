#include "engine/resources/resource_find_flags.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceFindFlags, SetsBothBitsOnTheSource)
{
    EXPECT_EQ(ResourceFindFlags::Make(0, 2, ResourceFindFlags{0}).bits, 0x05);
    EXPECT_EQ(ResourceFindFlags::Make(0, 1, ResourceFindFlags{0}).bits, 0x03);
    EXPECT_EQ(ResourceFindFlags::Make(0, 1, ResourceFindFlags{0x40}).bits, 0x43);
}

} // namespace
