// The buffer sizes the pipeline's steps give their contexts: the item buffer holds item
// pointers, so the 32-bit sizes (rounded up to 16) grow with the pointer width; the frame
// area's size is rounded up to 4 and is the same at every width.

#include "engine/render/render_context.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct BufferSizeCase {
    const char* name;
    uint32_t first;
    uint32_t second;
    uint32_t itemsAtFour;
    uint32_t itemsAtEight;
    uint32_t frameArea;
};

void PrintTo(const BufferSizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ContextBufferSizes : public ::testing::TestWithParam<BufferSizeCase> {};

TEST_P(ContextBufferSizes, ItemBuffersScaleWithThePointerWidth)
{
    const BufferSizeCase& c = GetParam();
    EXPECT_EQ(ContextItemBufferBytes(c.first, 4), c.itemsAtFour);
    EXPECT_EQ(ContextItemBufferBytes(c.first, 8), c.itemsAtEight);
    EXPECT_EQ(ContextFrameAreaBytes(c.second), c.frameArea);
}

INSTANTIATE_TEST_SUITE_P(Steps, ContextBufferSizes,
                         ::testing::Values(BufferSizeCase{"pre_pass_and_colour", 20480, 40960, 20480, 40960, 40960},
                                           BufferSizeCase{"lights", 5120, 15360, 5120, 10240, 15360},
                                           BufferSizeCase{"full_screen", 512, 1024, 512, 1024, 1024},
                                           BufferSizeCase{"post_processing", 2048, 2048, 2048, 4096, 2048},
                                           BufferSizeCase{"rounded_up", 1000, 1001, 1008, 2016, 1004}),
                         test_support::CaseNameFrom(&BufferSizeCase::name));

} // namespace
