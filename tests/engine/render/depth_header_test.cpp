// The depth header: its curve, its bytes and CRC, when it is rebuilt and how often its two
// textures are written; and the texels of both textures on Wine's device, read after locking.

#include "display/device/display.h"
#include "display/resources/texture.h"
#include "display/views/views.h"
#include "engine/render/depth_header.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// CRC-32 bit by bit: polynomial 0x04C11DB7, most significant bit first, initial 0, no final
// inversion.
uint32_t ReferenceCrc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(bytes[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

double ReferenceCurve(double t)
{
    return (1.0 - 7.655192 / (t - 0.467481 + 7.655192)) * -1960.37 + 127.5;
}

double DeviceDepth(double z, double n, double f)
{
    return z == 0.0 ? 0.0 : (z - n) * f / (z * (f - n));
}

// The display's clip planes for the test, restored afterwards.
class ClipPlanes {
public:
    ClipPlanes(float nearPlane, float farPlane)
    {
        bdGetNearFarPlanes(&near_, &far_);
        bdSetNearFarPlanes(nearPlane, farPlane);
    }
    ~ClipPlanes() { bdSetNearFarPlanes(near_, far_); }

private:
    float near_ = 0.0f, far_ = 0.0f;
};

TEST(DepthCurve, RunsFrom255Through127HalfTo0)
{
    EXPECT_NEAR(DepthCurve(0.0f), 255.0f, 1e-3f);
    EXPECT_EQ(DepthCurve(0.467481f), 127.5f) << "the middle is exact";
    EXPECT_NEAR(DepthCurve(1.0f), 0.0f, 1e-3f);
    for (float t : {0.1f, 0.25f, 0.8f})
        EXPECT_NEAR(DepthCurve(t), float(ReferenceCurve(double(t))), 2e-3f) << t;
}

TEST(DepthHeaderBits, CrcIsTheUninvertedMsbFirstCrcWithInitialZero)
{
    const char* check = "123456789";
    // The check value of this CRC without its final inversion: ~0x765E7680.
    EXPECT_EQ(bkCrc32(check, 9, 0), 0x89A1897Fu);
    EXPECT_EQ(bkCrc32(check, 9, 0), ReferenceCrc(reinterpret_cast<const uint8_t*>(check), 9));
}

struct BitsCase {
    const char* name;
    int factor;
    int offset;
};
void PrintTo(const BitsCase& c, std::ostream* os)
{
    *os << c.name;
}

class DepthHeaderBytes : public ::testing::TestWithParam<BitsCase> {};

TEST_P(DepthHeaderBytes, SixBytesThenTheirCrcMostSignificantFirstAndTheBitText)
{
    const BitsCase& c = GetParam();
    DepthHeader header;
    header.factorByte = c.factor;
    header.offsetByte = c.offset;
    header.BuildBits();
    const uint8_t six[6] = {0xF1, 0x03, uint8_t(c.factor), uint8_t(c.offset), 0xC0, 0x00};
    EXPECT_EQ(0, std::memcmp(header.bytes, six, 6));
    const uint32_t crc = ReferenceCrc(six, 6);
    EXPECT_EQ(header.bytes[6], uint8_t(crc >> 24));
    EXPECT_EQ(header.bytes[7], uint8_t(crc >> 16));
    EXPECT_EQ(header.bytes[8], uint8_t(crc >> 8));
    EXPECT_EQ(header.bytes[9], uint8_t(crc));
    std::string expected;
    for (int i = 0; i < 10; ++i)
        for (int b = 7; b >= 0; --b)
            expected += ((header.bytes[i] >> b) & 1) != 0 ? '1' : '0';
    EXPECT_EQ(std::string(header.bitText), expected);
    EXPECT_EQ(std::string(header.bitText).substr(0, 8), "11110001");
    EXPECT_EQ(std::string(header.bitText).substr(32, 16), "1100000000000000");
}

INSTANTIATE_TEST_SUITE_P(Table, DepthHeaderBytes,
                         ::testing::Values(BitsCase{"full factor", 0xFF, 11}, BitsCase{"zero factor", 0, 0},
                                           BitsCase{"half factor far offset", 127, 255}),
                         test_support::CaseNameFrom(&BitsCase::name));

TEST(DepthHeaderUpdate, DefaultConvergenceGivesFactor255AndTheCurveOfItsPlaceBetweenNearAndFar)
{
    ClipPlanes planes(10.0f, 10000.0f);
    DepthHeader header;
    header.Init();
    header.Update(300.0f, 30.0f, 1.0f);
    // m = min(150, 30) = 30, f = 600 - 30 = 570.
    const double nearDepth = DeviceDepth(30.0, 10.0, 10000.0);
    const double farDepth = DeviceDepth(570.0, 10.0, 10000.0);
    const double t = (DeviceDepth(300.0, 10.0, 10000.0) - nearDepth) / (farDepth - nearDepth);
    EXPECT_NEAR(header.deviceDepth[0], nearDepth, 1e-5);
    EXPECT_NEAR(header.deviceDepth[1], farDepth, 1e-5);
    EXPECT_EQ(header.offsetByte, int(ReferenceCurve(t))) << "t = " << t;
    EXPECT_EQ(header.factorByte, 0xFF);
    EXPECT_EQ(header.bytes[0], 0xF1);
    EXPECT_EQ(header.bytes[1], 0x03);
    EXPECT_EQ(header.bytes[2], 0xFF);
    EXPECT_EQ(header.bytes[3], uint8_t(header.offsetByte));
    EXPECT_EQ(header.bytes[4], 0xC0);
    EXPECT_EQ(header.bytes[5], 0x00);
    EXPECT_EQ(header.offsetPair[0], 0.0f);
    EXPECT_EQ(header.offsetPair[1], 1.0f);
}

struct FactorCase {
    const char* name;
    float depth;
    int factor;
};
void PrintTo(const FactorCase& c, std::ostream* os)
{
    *os << c.name;
}

class DepthHeaderFactor : public ::testing::TestWithParam<FactorCase> {};

TEST_P(DepthHeaderFactor, IsDepthTimes255TruncatedAndCapped)
{
    const FactorCase& c = GetParam();
    ClipPlanes planes(10.0f, 10000.0f);
    DepthHeader header;
    header.Init();
    header.Update(300.0f, 30.0f, c.depth);
    EXPECT_EQ(header.factorByte, c.factor);
    EXPECT_EQ(header.bytes[2], uint8_t(c.factor));
}

INSTANTIATE_TEST_SUITE_P(Table, DepthHeaderFactor,
                         ::testing::Values(FactorCase{"one", 1.0f, 255}, FactorCase{"half", 0.5f, 127},
                                           FactorCase{"a little", 0.01f, 2}, FactorCase{"zero", 0.0f, 0},
                                           FactorCase{"twice", 2.0f, 255}),
                         test_support::CaseNameFrom(&FactorCase::name));

TEST(DepthHeaderUpdate, NearAndFarBothBeforeTheNearClipPlaceTheConvergenceAtTheStart)
{
    // Near clip 1000 lies beyond m = 30 and f = 570: both device depths are 0.
    ClipPlanes planes(1000.0f, 10000.0f);
    DepthHeader header;
    header.Init();
    header.Update(300.0f, 30.0f, 1.0f);
    EXPECT_EQ(header.deviceDepth[0], 0.0f);
    EXPECT_EQ(header.deviceDepth[1], 0.0f);
    EXPECT_EQ(header.offsetByte, 255) << "t = 0";
}

TEST(DepthHeaderUpdate, AZeroConvergenceGivesNoNanButTheStart)
{
    // C = 0 makes m, f and C's own depth all 0: 0 / 0 without the guard.
    ClipPlanes planes(10.0f, 10000.0f);
    DepthHeader header;
    header.Init();
    header.Update(0.0f, 30.0f, 1.0f);
    EXPECT_EQ(header.offsetByte, 255);
    EXPECT_FALSE(std::isnan(header.lastCurve));
}

TEST(DepthHeaderUpdate, WritesBothTexturesOnTwoUpdatesAfterEachChangeAndNeverOtherwise)
{
    ClipPlanes planes(10.0f, 10000.0f);
    DepthHeader header;
    header.Init();
    struct Step {
        const char* what;
        float depth;
        int pendingAfter;
    };
    const Step steps[] = {
        {"first update after init", 1.0f, 1},
        {"second", 1.0f, 0},
        {"nothing changed", 1.0f, 0},
        {"nothing changed again", 1.0f, 0},
        {"factor changes", 0.5f, 1},
        {"second after the change", 0.5f, 0},
        {"steady", 0.5f, 0},
    };
    for (const Step& s : steps) {
        header.Update(300.0f, 30.0f, s.depth);
        EXPECT_EQ(header.pendingWrites, s.pendingAfter) << s.what;
    }
    // The place of C between m and f does not depend on the clip planes while both lie
    // beyond the near plane; a near plane past m = 30 moves it: written again.
    bdSetNearFarPlanes(20.0f, 10000.0f);
    header.Update(300.0f, 30.0f, 0.5f);
    EXPECT_EQ(header.pendingWrites, 0) << "near plane 20";
    bdSetNearFarPlanes(40.0f, 10000.0f);
    header.Update(300.0f, 30.0f, 0.5f);
    EXPECT_EQ(header.pendingWrites, 1) << "clip planes changed";
    header.Reset();
    EXPECT_EQ(header.pendingWrites, 2);
    EXPECT_EQ(header.flags, kDepthHeaderStale | kDepthHeaderConstantsChanged);
}

// ---- Both header textures on the device ------------------------------------------------------

std::vector<uint32_t> FirstRow(bdTexture* texture, int* height)
{
    int width = 0, pitch = 0, format = 0;
    const auto* texels = static_cast<const uint8_t*>(bdLockTextureLevel(texture, 0, &width, height, &pitch, &format, 0));
    std::vector<uint32_t> row;
    if (texels == nullptr)
        return row;
    row.resize(size_t(width));
    std::memcpy(row.data(), texels, size_t(width) * 4);
    bdUnlockTextureLevel(texture, 0, 0, 0);
    return row;
}

void ExpectHeaderRow(const std::vector<uint32_t>& row, const std::string& bits, const char* which)
{
    ASSERT_EQ(row.size(), 512u) << which;
    for (int i = 0; i < 80; ++i) {
        const uint32_t expected = bits[size_t(i)] == '1' ? 0xFF00FFFFu : 0x0000FFFFu;
        ASSERT_EQ(row[size_t(2 * i)], expected) << which << " bit " << i;
        ASSERT_EQ(row[size_t(2 * i + 1)], 0u) << which << " texel " << 2 * i + 1;
    }
    for (size_t x = 160; x < 512; ++x)
        ASSERT_EQ(row[x], 0u) << which << " texel " << x;
}

TEST(DepthHeaderOnDevice, BothTexturesCarryTheHeaderRowAfterTwoUpdatesAndAChangeReachesBoth)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        ClipPlanes planes(10.0f, 10000.0f);
        {
            DepthHeader header;
            header.Init();
            ASSERT_NE(header.textures[0], nullptr);
            ASSERT_NE(header.textures[1], nullptr);
            int width = 0, height = 0, format = 0, frames = 0, current = 0, levels = 0;
            bdGetTextureInfo(header.textures[0], &width, &height, &format, &frames, &current, &levels);
            EXPECT_EQ(width, 512);
            EXPECT_EQ(height, 4);
            EXPECT_EQ(format, int(kTexFormatA8R8G8B8));
            EXPECT_EQ(levels, 1);
            EXPECT_EQ(header.front, header.textures[0]);
            EXPECT_EQ(header.back, header.textures[1]);

            header.Update(300.0f, 30.0f, 1.0f);
            EXPECT_EQ(header.back, header.textures[0]) << "exchanged before the write";
            header.Update(300.0f, 30.0f, 1.0f);
            EXPECT_EQ(header.textureWrites, 2);
            const std::string first(header.bitText);
            int rows = 0;
            ExpectHeaderRow(FirstRow(header.textures[0], &rows), first, "first texture");
            ExpectHeaderRow(FirstRow(header.textures[1], &rows), first, "second texture");
            EXPECT_EQ(rows, 4);

            header.Update(300.0f, 30.0f, 1.0f);
            EXPECT_EQ(header.textureWrites, 2) << "nothing changed: nothing written";

            header.Update(300.0f, 30.0f, 0.5f);
            const std::string second(header.bitText);
            ASSERT_NE(second, first);
            ExpectHeaderRow(FirstRow(header.back, &rows), second, "written after the change");
            ExpectHeaderRow(FirstRow(header.front, &rows), first, "the front one still has the old header");
            header.Update(300.0f, 30.0f, 0.5f);
            ExpectHeaderRow(FirstRow(header.textures[0], &rows), second, "first texture after two");
            ExpectHeaderRow(FirstRow(header.textures[1], &rows), second, "second texture after two");
            EXPECT_EQ(header.textureWrites, 4);
        }
    });
}

} // namespace
