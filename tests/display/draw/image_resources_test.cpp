// The resource types whose blocks reference textures and text: light matrices looked up as
// dense grids of both colour depths and as octrees, with cells and nodes outside the block
// refused; splash screens holding their textures by use count; subtitle tracks whose text
// references resolve inside the block and whose player shows entries in order, longer per
// extra line.

#include "display/draw/image_resources.h"
#include "display/draw/subtitles.h"

#include "display/device/display.h"
#include "display/resources/texture.h"
#include "display/text/font.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;

// A record fixed up by its handler from bytes this holder keeps, released with the scope.
template <typename Record>
class Fixed {
public:
    Fixed(const Bytes& bytes, ResourceFixupHandler fixup, ResourceReleaseHandler release)
        : bytes_(bytes), release_(release)
    {
        test_support::EnsureMemorySystem();
        int registerFlag = 1;
        record_ = reinterpret_cast<Record*>(fixup(nullptr, "", 1, &registerFlag, bytes_.data(), uint32_t(bytes_.size())));
    }
    ~Fixed()
    {
        if (record_ != nullptr)
            release_(&record_->header);
    }
    Fixed(const Fixed&) = delete;
    Fixed& operator=(const Fixed&) = delete;
    Record* get() const { return record_; }

private:
    Bytes bytes_;
    ResourceReleaseHandler release_;
    Record* record_ = nullptr;
};

using FixedLightMatrix = Fixed<bdLightMatrix>;

FixedLightMatrix* MakeLightMatrix(const test_support::StoredLightMatrix& stored)
{
    return new FixedLightMatrix(test_support::LightMatrixRecord(stored), bdFixupLightMatrixResource,
                                bdReleaseLightMatrixResource);
}

TEST(LightMatrices, DenseCellsOfThreeBytesAreFoundAtTheirRowOrder)
{
    // 3 along x, 2 along y, 4 along z; each cell holds its own coordinates scaled.
    test_support::StoredLightMatrix stored;
    stored.kind = kLightMatrixDense;
    stored.sizeX = 3;
    stored.sizeY = 2;
    stored.sizeZ = 4;
    stored.data.resize(3 * 2 * 4 * 3);
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 4; ++z)
            for (int x = 0; x < 3; ++x) {
                const size_t cell = size_t(x + 3 * (z + 4 * y)) * 3;  // x fastest, then z, then y
                stored.data[cell] = uint8_t(40 * x + 1);
                stored.data[cell + 1] = uint8_t(50 * y + 2);
                stored.data[cell + 2] = uint8_t(30 * z + 3);
            }
    std::unique_ptr<FixedLightMatrix> m(MakeLightMatrix(stored));
    ASSERT_NE(m->get(), nullptr);
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 4; ++z)
            for (int x = 0; x < 3; ++x) {
                int r = -1, g = -1, b = -1;
                ASSERT_EQ(bdGetLightMatrixColour(m->get(), x, y, z, &r, &g, &b), 1);
                EXPECT_EQ(r, 40 * x + 1);
                EXPECT_EQ(g, 50 * y + 2);
                EXPECT_EQ(b, 30 * z + 3);
            }
}

TEST(LightMatrices, SixteenBitCellsSpreadTheirFieldsOverTheHighBits)
{
    struct Case {
        uint16_t cell;
        int r, g, b;
    };
    const Case cases[] = {{0xF800, 0xF8, 0, 0}, {0x07E0, 0, 0xFC, 0}, {0x001F, 0, 0, 0xF8}, {0x8410, 0x80, 0x80, 0x80},
                          {0x0821, 0x08, 0x04, 0x08}};
    test_support::StoredLightMatrix stored;
    stored.kind = kLightMatrixDense | kLightMatrix565;
    stored.sizeX = int32_t(std::size(cases));
    stored.sizeY = 1;
    stored.sizeZ = 1;
    for (const Case& c : cases)
        stored.data.insert(stored.data.end(), {uint8_t(c.cell), uint8_t(c.cell >> 8)});
    std::unique_ptr<FixedLightMatrix> m(MakeLightMatrix(stored));
    ASSERT_NE(m->get(), nullptr);
    for (int x = 0; x < int(std::size(cases)); ++x) {
        int r = -1, g = -1, b = -1;
        ASSERT_EQ(bdGetLightMatrixColour(m->get(), x, 0, 0, &r, &g, &b), 1);
        EXPECT_EQ(r, cases[x].r) << std::hex << cases[x].cell;
        EXPECT_EQ(g, cases[x].g) << std::hex << cases[x].cell;
        EXPECT_EQ(b, cases[x].b) << std::hex << cases[x].cell;
    }
}

void PutWord(Bytes& data, size_t index, uint32_t word)
{
    if (data.size() < (index + 1) * 4)
        data.resize((index + 1) * 4, 0);
    bkWriteU32(data.data(), index * 4, word);
}

// An octree of edge 4 (two levels). Root slot 0 is a leaf; slot 7 (x, y, z all >= 2) leads to
// node 8 whose slots are leaves 0x0000k0 for slot k; slot 1 leads to node 16 whose slots lead
// on again, so the walk runs out of levels; slot 2 leads to a node far past the data.
Bytes OctreeData()
{
    Bytes data;
    for (size_t slot = 0; slot < 8; ++slot)
        PutWord(data, slot, 0x00101010);
    PutWord(data, 0, 0x00112233);
    PutWord(data, 7, 0x80000000u | 8);
    for (uint32_t slot = 0; slot < 8; ++slot)
        PutWord(data, 8 + slot, slot << 4);
    PutWord(data, 1, 0x80000000u | 16);
    for (uint32_t slot = 0; slot < 8; ++slot)
        PutWord(data, 16 + slot, 0x80000000u | 8);
    PutWord(data, 2, 0x80000000u | 1000);
    return data;
}

struct OctreeCase {
    const char* name;
    int x, y, z;
    int result;
    int r, g, b;  // -1: untouched
};
void PrintTo(const OctreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightMatrixOctree : public ::testing::TestWithParam<OctreeCase> {};

TEST_P(LightMatrixOctree, WalksOneLevelPerBitFromTheTop)
{
    const OctreeCase& c = GetParam();
    test_support::StoredLightMatrix stored;
    stored.kind = kLightMatrixOctree;
    stored.sizeX = stored.sizeY = stored.sizeZ = 4;
    stored.data = OctreeData();
    std::unique_ptr<FixedLightMatrix> m(MakeLightMatrix(stored));
    ASSERT_NE(m->get(), nullptr);
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(bdGetLightMatrixColour(m->get(), c.x, c.y, c.z, &r, &g, &b), c.result);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
}

// Slot = 4 y + 2 z + x of the level's bit.
const OctreeCase kOctreeCases[] = {
    {"root_leaf", 0, 0, 1, 1, 0x11, 0x22, 0x33},
    {"second_level_slot_0", 2, 2, 2, 1, 0, 0, 0},
    {"second_level_slot_5", 3, 3, 2, 1, 0, 0, 0x50},
    {"second_level_slot_7", 3, 3, 3, 1, 0, 0, 0x70},
    {"levels_run_out_without_leaf", 3, 0, 0, 1, -1, -1, -1},
    {"node_past_the_data", 0, 0, 2, 0, -1, -1, -1},
    {"outside_the_grid", 4, 0, 0, 0, -1, -1, -1},
    {"negative_coordinate", 0, -1, 0, 0, -1, -1, -1},
};
INSTANTIATE_TEST_SUITE_P(Table, LightMatrixOctree, ::testing::ValuesIn(kOctreeCases),
                         test_support::CaseNameFrom(&OctreeCase::name));

TEST(LightMatrices, TextureKindsAndShortGridsAnswerNothing)
{
    test_support::StoredLightMatrix textured;
    textured.kind = kLightMatrixOneTexture;
    textured.sizeX = textured.sizeY = textured.sizeZ = 1;
    std::unique_ptr<FixedLightMatrix> t(MakeLightMatrix(textured));
    ASSERT_NE(t->get(), nullptr);
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(bdGetLightMatrixColour(t->get(), 0, 0, 0, &r, &g, &b), 0);
    // A dense grid that claims more cells than its data holds.
    test_support::StoredLightMatrix shortGrid;
    shortGrid.kind = kLightMatrixDense;
    shortGrid.sizeX = 4;
    shortGrid.sizeY = shortGrid.sizeZ = 1;
    shortGrid.data = {1, 2, 3, 4, 5, 6};
    std::unique_ptr<FixedLightMatrix> s(MakeLightMatrix(shortGrid));
    ASSERT_NE(s->get(), nullptr);
    EXPECT_EQ(bdGetLightMatrixColour(s->get(), 1, 0, 0, &r, &g, &b), 1);
    EXPECT_EQ(bdGetLightMatrixColour(s->get(), 2, 0, 0, &r, &g, &b), 0) << "the cell lies past the block";
    EXPECT_EQ(r, 4);
}

TEST(Splashes, TexturesAreHeldByUseCountAndAMissingOneFailsTheFixup)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        test_support::StoredTexture texture;
        texture.width = 2;
        texture.height = 2;
        texture.pixels.assign(16, 0x7F);
        test_support::PackageWriter images;
        images.Add("title left", "TEXR", test_support::TextureRecord(texture));
        images.Add("title right", "TEXR", test_support::TextureRecord(texture));
        packages.Load(images.Build(), "images.pc");
        auto* left = reinterpret_cast<bdTexture*>(
            bkFindResource(test_support::PackedNameHash("title left"), kResourceTEXR, 0));
        auto* right = reinterpret_cast<bdTexture*>(
            bkFindResource(test_support::PackedNameHash("title right"), kResourceTEXR, 0));
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        const uint32_t leftUses = left->header.useCount, rightUses = right->header.useCount;

        test_support::StoredSplash stored;
        stored.imageWidth = 640;
        stored.imageHeight = 480;
        stored.tileWidth = 320;
        stored.tileHeight = 480;
        stored.textures = {test_support::PackedNameHash("title left"), test_support::PackedNameHash("title right")};
        {
            Fixed<bdSplash> splash(test_support::SplashRecord(stored), bdFixupSplashResource, bdReleaseSplashResource);
            ASSERT_NE(splash.get(), nullptr);
            EXPECT_EQ(splash.get()->count, 2);
            EXPECT_EQ(splash.get()->textures[0], left);
            EXPECT_EQ(splash.get()->textures[1], right);
            EXPECT_EQ(splash.get()->tileWidth, 320u);
            EXPECT_EQ(left->header.useCount, leftUses + 1);
            EXPECT_EQ(right->header.useCount, rightUses + 1);
        }
        EXPECT_EQ(left->header.useCount, leftUses) << "released with the splash";
        EXPECT_EQ(right->header.useCount, rightUses);

        stored.textures.push_back(test_support::PackedNameHash("never loaded"));
        test_support::MessageCapture messages;
        Fixed<bdSplash> missing(test_support::SplashRecord(stored), bdFixupSplashResource, bdReleaseSplashResource);
        EXPECT_EQ(missing.get(), nullptr);
        EXPECT_TRUE(messages.Has("bdFixupSplashResource:"));
        EXPECT_EQ(left->header.useCount, leftUses) << "a failed fix-up holds nothing";
    });
}

// The callback shows the entry's first text (ASCII in the block) when it has one.
int ShowFirstText(int event, bdSubtitleCallbackRecord* record, uintptr_t user)
{
    ++*reinterpret_cast<int*>(user);
    if (event != kSubtitleEventStart || record->firstText == nullptr)
        return 0;
    const auto* text = static_cast<const char*>(record->firstText);
    int n = 0;
    for (; text[n] != 0 && n < kSubtitleTextChars - 1; ++n)
        record->text[n] = text[n] == '~' ? kZeroWidthSpace : uint16_t(uint8_t(text[n]));
    record->text[n] = 0;
    return 1;
}

using FixedSubtitles = Fixed<bdSubtitles>;

bdSubtitlePlayer StartedPlayer(const bdSubtitles* track, int* calls)
{
    bdSubtitlePlayer p{};
    bdSubtitleReset(&p);
    p.active = 1;
    p.block = track;
    p.next = 0;
    p.callback = ShowFirstText;
    p.user = reinterpret_cast<uintptr_t>(calls);
    p.perLineFactor = 0.5f;
    p.scaleX = p.scaleY = 1.0f;
    p.defaultColour = {10, 20, 30, 40};
    p.hasDefaultColour = 1;
    return p;
}

std::string Shown(const bdSubtitlePlayer& p)
{
    std::string s;
    for (int i = 0; i < kSubtitleTextChars && p.record.text[i] != 0; ++i)
        s.push_back(char(p.record.text[i]));
    return s;
}

TEST(Subtitles, EntriesStartInOrderAndStayLongerForEveryExtraLine)
{
    std::vector<test_support::StoredSubtitleEntry> entries(3);
    entries[0].start = 100;
    entries[0].duration = 400;
    entries[0].firstText = "one~line";
    entries[0].r = 1;
    entries[0].a = 5;
    entries[0].scaleX = 2.0f;
    entries[1].start = 150;
    entries[1].duration = 400;
    entries[1].firstText = "three\nshort\nlines";
    entries[2].start = 2000;
    entries[2].duration = 300;  // no text: not shown
    FixedSubtitles track(test_support::SubtitleRecord(entries), bdFixupSubtitleResource, bdReleaseSubtitleResource);
    ASSERT_NE(track.get(), nullptr);
    ASSERT_EQ(track.get()->count, 3);
    EXPECT_EQ(track.get()->entries[2].firstText, nullptr);
    int calls = 0;
    bdSubtitlePlayer p = StartedPlayer(track.get(), &calls);

    bdSubtitleUpdate(&p, 60);  // elapsed 0 -> 60: nothing yet
    EXPECT_EQ(calls, 0);
    bdSubtitleUpdate(&p, 60);  // 60 -> 120
    EXPECT_EQ(calls, 0);
    bdSubtitleUpdate(&p, 60);  // at 120 the first entry starts
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Shown(p), "oneline") << "zero-width spaces are taken out";
    EXPECT_FLOAT_EQ(p.record.time, 120);
    EXPECT_FLOAT_EQ(p.remaining, 400 - 60);
    EXPECT_EQ(p.textColour.r, 1);
    EXPECT_EQ(p.textColour.a, 5);
    EXPECT_FLOAT_EQ(p.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(p.scaleY, 1.0f) << "a zero scale keeps the player's";
    EXPECT_EQ(p.entriesPassed, 1);

    // The second entry was due at 150 already: it starts at the next update, one per update.
    bdSubtitleUpdate(&p, 10);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Shown(p), "three\nshort\nlines");
    EXPECT_FLOAT_EQ(p.remaining, 400 * 2.25f - 10) << "two newlines at factor 0.5";
    EXPECT_EQ(p.textColour.r, 10) << "alpha 0 takes the player's default colour";

    bdSubtitleUpdate(&p, 1000);
    EXPECT_FLOAT_EQ(p.remaining, 0) << "never below 0";
    EXPECT_FLOAT_EQ(p.elapsed, 60 + 60 + 60 + 10 + 1000);
    bdSubtitleUpdate(&p, 1000);  // at 1190 the third entry is not due
    EXPECT_EQ(calls, 2);
    bdSubtitleUpdate(&p, 1000);  // at 2190 it starts, without text
    EXPECT_EQ(calls, 3);
    EXPECT_FLOAT_EQ(p.remaining, 0);
    EXPECT_EQ(p.next, -1) << "none after the last";
    bdSubtitleUpdate(&p, 1000);
    EXPECT_EQ(calls, 3);

    bdSubtitleReset(&p);
    EXPECT_EQ(p.entriesPassed, 3) << "the reset keeps the count and the block";
    EXPECT_EQ(p.block, track.get());
    EXPECT_EQ(p.active, 0);
    EXPECT_FLOAT_EQ(p.elapsed, 0);
    bdSubtitleUpdate(&p, 1000);
    EXPECT_EQ(calls, 3) << "an inactive player does nothing";
}

TEST(Subtitles, TextReferencesAreCheckedAgainstTheBlock)
{
    test_support::EnsureMemorySystem();
    std::vector<test_support::StoredSubtitleEntry> entries(2);
    entries[0].firstText = "first";
    entries[0].secondText = "second";
    const Bytes good = test_support::SubtitleRecord(entries);
    {
        FixedSubtitles track(good, bdFixupSubtitleResource, bdReleaseSubtitleResource);
        ASSERT_NE(track.get(), nullptr);
        EXPECT_STREQ(static_cast<const char*>(track.get()->entries[0].firstText), "first");
        EXPECT_STREQ(static_cast<const char*>(track.get()->entries[0].secondText), "second");
    }
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    for (const Damage& d : {Damage{"count past the block", 48, 1000}, Damage{"negative count", 48, 0xFFFFFFFFu},
                            Damage{"text outside the block", 52 + 20, uint32_t(good.size())}}) {
        Bytes bad = good;
        test_support::PutU32(bad, d.offset, d.value);
        test_support::MessageCapture messages;
        FixedSubtitles track(bad, bdFixupSubtitleResource, bdReleaseSubtitleResource);
        EXPECT_EQ(track.get(), nullptr) << d.what;
        EXPECT_TRUE(messages.Has("bdFixupSubtitleResource:")) << d.what;
    }
}

} // namespace
