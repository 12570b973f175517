// The world writer's light statement: each kind takes its own count of values, and a light of
// no kind, a colour outside 0-255, a value short, a value not finite or an attenuation at or
// below 0 is refused with its line and reason, nothing written. The default arena's tests load
// a point light written so.

#include "support/case_names.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_tests {
namespace {

struct TextLightCase {
    const char* name;
    const char* statement;  // the second line, after the sector
    const char* error;      // empty: written
};

class TextLightStatements : public ::testing::TestWithParam<TextLightCase> {};

TEST_P(TextLightStatements, AreWrittenOrRefusedWithTheirLineAndReason)
{
    const TextLightCase& c = GetParam();
    test_support::TextWorld written;
    written.world = {1, 2, 3};
    std::string error;
    const bool ok = test_support::WriteWorldFromText(std::string("sector World\n") + c.statement +
                                                         "\nnode - refpoint After\n",
                                                     true, &written, &error);
    if (std::string(c.error).empty()) {
        EXPECT_TRUE(ok) << error;
        EXPECT_NE(written.world, (std::vector<uint8_t>{1, 2, 3}));
        return;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::string("line 2: ") + c.error);
    EXPECT_EQ(written.world, (std::vector<uint8_t>{1, 2, 3})) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    Statements, TextLightStatements,
    ::testing::Values(
        TextLightCase{"point", "light - Lamp point 255 255 255 0.01 0 0 0", ""},
        TextLightCase{"spot without a position", "light - Lamp spot 0 10 20 0.01 45 0.5", ""},
        TextLightCase{"directional", "light - Sun directional 255 250 240 0 0", ""},
        TextLightCase{"no kind", "light - Lamp", "a light needs a kind, a colour and its kind's values"},
        TextLightCase{"an unknown kind", "light - Lamp area 1 1 1 1",
                      "a light's kind is directional, point or spot, not \"area\""},
        TextLightCase{"a colour short", "light - Lamp point 1 1", "a light needs a colour of three whole numbers"},
        TextLightCase{"a colour above 255", "light - Lamp point 256 0 0 0.01", "a light's colour values are 0 to 255"},
        TextLightCase{"a negative colour", "light - Lamp point 0 -1 0 0.01", "a light's colour values are 0 to 255"},
        TextLightCase{"a spot short of its falloff", "light - Lamp spot 1 1 1 0.01 45",
                      "a spot light needs 3 finite values"},
        TextLightCase{"a value not finite", "light - Lamp point 1 1 1 nan", "a point light needs 1 finite values"},
        TextLightCase{"no attenuation", "light - Lamp point 1 1 1 0", "a point light's attenuation is above 0"},
        TextLightCase{"a spot's negative attenuation", "light - Lamp spot 1 1 1 -0.5 45 0",
                      "a spot light's attenuation is above 0"},
        TextLightCase{"a position short", "light - Lamp point 1 1 1 0.01 5 5", "a position needs three numbers"}),
    test_support::CaseNameFrom(&TextLightCase::name));

} // namespace
} // namespace resource_tests
