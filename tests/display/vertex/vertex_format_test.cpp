// Vertex formats on Wine's Direct3D 9: the built-in kinds and their tables, declarations built
// from descriptions (the instanced variant, empty entries, refused elements), package records
// of type 23 with their fix-up and release, the current format, and single vertices unpacked
// and packed. Expected layouts are typed from the description tables.

#include "display/device/display.h"
#include "display/startup/resource_handlers.h"
#include "display/vertex/vertex_format.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/vertex_format_record.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::RunWithDisplay;

constexpr uint8_t kColourFlags = kElementUnsigned | kElementNormalised;

bdVertexElementDesc Element(uint32_t usage, uint32_t kind, uint8_t count, uint8_t offset, uint8_t stream = 0,
                            uint32_t dataCode = 0, uint8_t flags = 0)
{
    return {stream, offset, count, flags, kind, usage, dataCode};
}

bdVertexFormatDesc Describe(uint8_t size, std::initializer_list<bdVertexElementDesc> elements)
{
    bdVertexFormatDesc d{};
    d.vertexSize = size;
    d.strides[0] = size;
    for (const bdVertexElementDesc& e : elements)
        d.elements[d.elementCount++] = e;
    return d;
}

void OpenVertexDisplay()
{
    ASSERT_EQ(bdOpenDisplay(32, 24, 32, 24, kDisplayFlagWindowed), 1);
}

std::vector<D3DVERTEXELEMENT9> DeviceElements(const bdVertexFormat* format)
{
    std::vector<D3DVERTEXELEMENT9> elements(MAXD3DDECLLENGTH + 1);
    UINT count = UINT(elements.size());
    if (format == nullptr || format->declaration == nullptr ||
        format->declaration->GetDeclaration(elements.data(), &count) != D3D_OK)
        return {};
    elements.resize(count > 0 ? count - 1 : 0);  // without the end marker
    return elements;
}

// A heap of its own for the formats a test makes, so its blocks in use can be counted.
class CountedHeap {
public:
    CountedHeap() : heap_(1u << 20) {}
    uint32_t Blocks() const { return heap_->blocksUsed; }
    const AllocParams* Params()
    {
        params_ = AllocParams{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
        return &params_;
    }

private:
    test_support::ScopedHeap heap_;
    AllocParams params_{};
};

TEST(VertexKinds, StrideAndOffsetTablesFollowTheDescriptions)
{
    struct Row {
        int kind;
        int stride;
        int offsets[7];  // position, normal, colour, texture sets 0-3
    };
    const Row rows[] = {
        {0, 36, {0, 12, 24, 28, -1, -1, -1}},  {1, 24, {0, -1, 12, 16, -1, -1, -1}},
        {2, 20, {0, -1, -1, 12, -1, -1, -1}},  {3, 44, {0, 12, 24, 28, 36, -1, -1}},
        {7, 60, {0, 12, 24, 28, 36, 44, 52}},  {9, 60, {0, 36, 48, 52, 24, 12, -1}},
        {10, 68, {0, 36, 48, 52, 60, 24, 12}}, {13, 16, {0, -1, 12, -1, -1, -1, -1}},
        {14, 8, {0, -1, -1, 12, -1, -1, -1}},  {32, 24, {0, 12, -1, -1, -1, -1, -1}},
        {33, 72, {0, -1, -1, 12, 24, 40, 56}}, {45, 60, {0, 12, 24, 28, 36, 44, -1}},
        {4, 0, {-1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(bdGetVertexFormatStride(row.kind), row.stride) << "kind " << row.kind;
        int out[7];
        const int last = bdGetVertexFormatInfo(row.kind, &out[0], &out[1], &out[3], &out[2], &out[4], &out[5], &out[6]);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(out[i], row.offsets[i]) << "kind " << row.kind << " offset " << i;
        EXPECT_EQ(last, row.offsets[6]) << "the result is the last value written";
    }
    int normal = 99;
    EXPECT_EQ(bdGetVertexFormatInfo(0, nullptr, &normal, nullptr, nullptr, nullptr, nullptr, nullptr), 12);
    EXPECT_EQ(bdGetBuiltInVertexDesc(4), nullptr);
    EXPECT_EQ(bdGetBuiltInVertexDesc(52), nullptr);
}

TEST(VertexFormats, BuiltInKindsAreDeclaredToTheDeviceWhenItOpens)
{
    RunWithDisplay([](HWND) {
        OpenVertexDisplay();
        bdVertexFormat* format = bdGetVertexFormatForKind(0);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(bdGetVertexFormatSize(format), 36);
        EXPECT_EQ(format->vertexSizeWord, 36u);
        EXPECT_EQ(format->streamCount, 1);
        EXPECT_EQ(format->header.useCount, 1u);
        EXPECT_EQ(bdGetVertexElementOffset(format, kUsageColour0), 24);
        EXPECT_EQ(bdGetVertexElementKind(format, kUsageColour0), kElementPackedColour);
        EXPECT_EQ(bdGetVertexElementCount(format, kUsageTexCoord0), 2);
        EXPECT_EQ(bdGetVertexElementOffset(format, kUsageTexCoord0 + 1), -1);
        int slot = -1;
        EXPECT_EQ(bdFindVertexFormatElement(format, kDataTexCoord0, &slot), 1);
        EXPECT_EQ(slot, int(kUsageTexCoord0));
        EXPECT_EQ(bdFindVertexFormatElement(format, 40, &slot), 0);
        const std::vector<D3DVERTEXELEMENT9> elements = DeviceElements(format);
        ASSERT_EQ(elements.size(), 4u);
        const BYTE types[4] = {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_FLOAT2};
        const BYTE usages[4] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_COLOR, D3DDECLUSAGE_TEXCOORD};
        const WORD offsets[4] = {0, 12, 24, 28};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(elements[i].Type, types[i]) << i;
            EXPECT_EQ(elements[i].Usage, usages[i]) << i;
            EXPECT_EQ(elements[i].Offset, offsets[i]) << i;
        }
        // Kind 14 keeps four half-float sets in streams 1 to 4; kinds without a description have none.
        bdVertexFormat* split = bdGetVertexFormatForKind(14);
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->streamCount, 5);
        EXPECT_EQ(split->slots[kUsageTexCoord0 + 4].stream, 4);
        EXPECT_EQ(split->slots[kUsageTexCoord0 + 4].kind, kElementHalfFloats);
        EXPECT_EQ(bdGetVertexFormatForKind(4), nullptr);
        EXPECT_EQ(bdGetVertexFormatForKind(52), nullptr);
        // Kind 9's two float x3 sets: data 9 in set 1, data 8 in set 2.
        int weights = -1;
        EXPECT_EQ(bdFindVertexFormatElement(bdGetVertexFormatForKind(9), 9, &weights), 1);
        EXPECT_EQ(weights, int(kUsageTexCoord0 + 1));
    });
}

TEST(VertexFormats, TheInstancedVariantAppendsAMatrixInANewLastStream)
{
    RunWithDisplay([](HWND) {
        OpenVertexDisplay();
        const bdVertexFormatDesc withSetZero =
            Describe(20, {Element(kUsagePosition, kElementFloats, 3, 0), Element(kUsageTexCoord0, kElementFloats, 2, 12)});
        bdVertexFormat* instanced = bdCreateVertexFormat(&withSetZero, 77, 1, nullptr);
        ASSERT_NE(instanced, nullptr);
        EXPECT_EQ(instanced->elementCount, 6);
        EXPECT_EQ(instanced->streamCount, 2);
        EXPECT_EQ(instanced->strides[1], 64);
        EXPECT_EQ(instanced->kindCode, 77u);
        for (int i = 0; i < 4; ++i) {
            const bdVertexSlot& slot = instanced->slots[kUsageTexCoord0 + 1 + i];
            EXPECT_EQ(slot.kind, kElementFloats) << i;
            EXPECT_EQ(slot.count, 4) << i;
            EXPECT_EQ(slot.stream, 1) << i;
            EXPECT_EQ(slot.offset, 16 * i) << i;
        }
        bdReleaseVertexFormatResource(&instanced->header);

        const bdVertexFormatDesc noSets = Describe(12, {Element(kUsagePosition, kElementFloats, 3, 0)});
        instanced = bdCreateVertexFormat(&noSets, 0, 1, nullptr);
        ASSERT_NE(instanced, nullptr);
        EXPECT_EQ(instanced->slots[kUsageTexCoord0].kind, kElementFloats) << "with no sets they take slots 4 to 7";
        EXPECT_EQ(instanced->slots[kUsageTexCoord0 + 3].offset, 48);
        EXPECT_EQ(DeviceElements(instanced).size(), 5u);
        bdReleaseVertexFormatResource(&instanced->header);

        // 29 entries (20 real, 9 empty) leave no room: the description is used unchanged.
        bdVertexFormatDesc full{};
        full.vertexSize = 80;
        full.strides[0] = 80;
        for (uint32_t usage = 0; usage < 20; ++usage)
            full.elements[full.elementCount++] = Element(usage, kElementFloats, 1, uint8_t(4 * usage));
        while (full.elementCount < 29)
            full.elements[full.elementCount++] = Element(kUsageNone, 0, 0, 0);
        instanced = bdCreateVertexFormat(&full, 0, 1, nullptr);
        ASSERT_NE(instanced, nullptr);
        EXPECT_EQ(instanced->elementCount, 29);
        EXPECT_EQ(instanced->streamCount, 1);
        EXPECT_EQ(DeviceElements(instanced).size(), 20u);
        bdReleaseVertexFormatResource(&instanced->header);

        // The built-in kinds carry both variants; the switch chooses.
        bdSetVertexInstancing(1);
        bdSetVertexFormatForKind(0, 0);
        EXPECT_EQ(bdGetCurrentVertexFormat(), bdGetInstancedVertexFormatForKind(0));
        bdSetVertexInstancing(0);
        bdSetVertexFormatForKind(0, 0);
        EXPECT_EQ(bdGetCurrentVertexFormat(), bdGetVertexFormatForKind(0));
    });
}

TEST(VertexFormats, EmptyEntriesLeaveTheirSlotsEmptyAndAreNotDeclared)
{
    RunWithDisplay([](HWND) {
        OpenVertexDisplay();
        // A kind-0 entry and a count-0 entry: neither may become a second POSITION.
        const bdVertexFormatDesc desc =
            Describe(24, {Element(kUsagePosition, kElementFloats, 3, 0), Element(kUsageTexCoord0, 0, 2, 12),
                          Element(kUsageNormal, kElementFloats, 0, 12), Element(kUsageColour0, kElementPackedColour, 4, 20,
                                                                                0, 6, kColourFlags)});
        bdVertexFormat* format = bdCreateVertexFormat(&desc, 0, 0, nullptr);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(bdGetVertexElementOffset(format, kUsageTexCoord0), -1);
        EXPECT_EQ(bdGetVertexElementCount(format, kUsageTexCoord0), 0);
        const std::vector<D3DVERTEXELEMENT9> elements = DeviceElements(format);
        ASSERT_EQ(elements.size(), 2u);
        EXPECT_EQ(elements[0].Usage, D3DDECLUSAGE_POSITION);
        EXPECT_EQ(elements[1].Usage, D3DDECLUSAGE_COLOR);
        bdReleaseVertexFormatResource(&format->header);
    });
}

struct RefusedElementCase {
    const char* name;
    bdVertexElementDesc element;
};

void PrintTo(const RefusedElementCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedElements : public ::testing::TestWithParam<RefusedElementCase> {};

const RefusedElementCase kRefused[] = {
    {"UnknownComponentKind", {0, 12, 4, 0, 4, kUsageTexCoord0, 10}},
    {"FiveFloats", {0, 12, 5, 0, kElementFloats, kUsageTexCoord0, 10}},
    {"ThreeShorts", {0, 12, 3, 0, kElementShorts, kUsageTexCoord0, 10}},
    {"ColourOfThree", {0, 12, 3, 0, kElementPackedColour, kUsageColour0, 6}},
    {"UsageWithoutDeviceUsage", {0, 12, 2, 0, kElementFloats, kUsageNone, 10}},
    {"UsageBeyondTheSlotTable", {0, 12, 2, 0, kElementFloats, 300, 10}},
    {"StreamBeyondTheStrides", {9, 0, 2, 0, kElementFloats, kUsageTexCoord0, 10}},
};

TEST_P(RefusedElements, YieldNoFormatAndLeaveNothingBehind)
{
    const RefusedElementCase c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenVertexDisplay();
        const bdVertexFormatDesc desc = Describe(24, {Element(kUsagePosition, kElementFloats, 3, 0), c.element});
        CountedHeap heap;
        const uint32_t before = heap.Blocks();
        EXPECT_EQ(bdCreateVertexFormat(&desc, 0, 0, heap.Params()), nullptr);
        EXPECT_EQ(heap.Blocks(), before);
    });
}

INSTANTIATE_TEST_SUITE_P(Descriptions, RefusedElements, ::testing::ValuesIn(kRefused),
                         test_support::CaseNameFrom(&RefusedElementCase::name));

TEST(VertexFormats, TheDeviceGetsADeclarationOnlyWhenItChangesOrIsForced)
{
    RunWithDisplay([](HWND) {
        OpenVertexDisplay();
        IDirect3DDevice9* device = bdGetDevice();
        bdVertexFormat* a = bdGetVertexFormatForKind(0);
        bdVertexFormat* b = bdGetVertexFormatForKind(1);
        EXPECT_EQ(bdSetVertexFormat(a, 0), a->declaration);
        device->SetVertexDeclaration(b->declaration);  // behind the display's back
        bdSetVertexFormat(a, 0);
        IDirect3DVertexDeclaration9* onDevice = nullptr;
        device->GetVertexDeclaration(&onDevice);
        EXPECT_EQ(onDevice, b->declaration) << "the same declaration again is not sent";
        onDevice->Release();
        bdSetVertexFormat(a, 1);
        device->GetVertexDeclaration(&onDevice);
        EXPECT_EQ(onDevice, a->declaration);
        onDevice->Release();
        bdSetVertexFormatForKind(kVertexKindCurrent, 1);
        bdSetVertexFormatForKind(4, 1);
        EXPECT_EQ(bdGetCurrentVertexFormat(), a) << "kind 127 and a kind without formats change nothing";
        EXPECT_EQ(bdGetVertexFormatStride(kVertexKindCurrent), 36);

        // Releasing the current format leaves none current, on the display and on the device.
        const bdVertexFormatDesc desc = Describe(12, {Element(kUsagePosition, kElementFloats, 3, 0)});
        bdVertexFormat* own = bdCreateVertexFormat(&desc, 0, 0, nullptr);
        ASSERT_NE(own, nullptr);
        bdSetVertexFormat(own, 0);
        bdReleaseVertexFormatResource(&own->header);
        EXPECT_EQ(bdGetCurrentVertexFormat(), nullptr);
        device->GetVertexDeclaration(&onDevice);
        EXPECT_EQ(onDevice, nullptr);
    });
}

TEST(VertexFormats, VerticesUnpackAndPackBackThroughEveryStoredKind)
{
    RunWithDisplay([](HWND) {
        OpenVertexDisplay();
        const bdVertexFormatDesc desc = Describe(
            44, {Element(kUsagePosition, kElementFloats, 2, 0), Element(kUsageColour0, kElementPackedColour, 4, 8, 0, 6, kColourFlags),
                 Element(kUsageTexCoord0, kElementHalfFloats, 4, 12, 0, 10), Element(kUsageTexCoord0 + 1, kElementUnsignedBytes, 4, 20, 0, 11),
                 Element(kUsageTexCoord0 + 2, kElementShorts, 2, 24, 0, 12), Element(kUsageTexCoord0 + 3, kElementFloats, 4, 28, 0, 13)});
        bdVertexFormat* format = bdCreateVertexFormat(&desc, 0, 0, nullptr);
        ASSERT_NE(format, nullptr);
        uint8_t vertex[2][44] = {};
        const float position[2] = {1.5f, -2.25f};
        std::memcpy(vertex[1], position, sizeof position);
        const uint32_t colour = 0xFF804020;  // A 255, R 128, G 64, B 32
        std::memcpy(vertex[1] + 8, &colour, 4);
        const uint16_t halves[4] = {0x3C00, 0xC000, 0x3555, 0x7BFF};  // 1, -2, 0.33325, 65504
        std::memcpy(vertex[1] + 12, halves, sizeof halves);
        const uint8_t bytes[4] = {1, 2, 3, 250};
        std::memcpy(vertex[1] + 20, bytes, 4);
        vertex[1][24] = 0x7F;

        bdVertexReader reader{format, 44, &vertex[0][0]};
        float values[kVertexUsageSlots][4];
        std::memset(values, 0x7F, sizeof values);
        bdUnpackVertex(&reader, 1, values, 0, 0);
        const float expectFloats[4] = {1.5f, -2.25f, 0.0f, 1.0f};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[kUsagePosition][i], expectFloats[i]) << "floats x2 read as (x, y, 0, 1)";
        const float expectColour[4] = {64.0f / 255, 32.0f / 255, 16.0f / 255, 127.0f / 255};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(values[kUsageColour0][i], expectColour[i], 1e-6f) << "colour channel " << i;
        EXPECT_EQ(values[kUsageTexCoord0][0], 1.0f);
        EXPECT_EQ(values[kUsageTexCoord0][1], -2.0f);
        EXPECT_EQ(values[kUsageTexCoord0][3], 65504.0f);
        EXPECT_EQ(values[kUsageTexCoord0 + 1][3], 250.0f);
        EXPECT_EQ(values[kUsageTexCoord0 + 2][0], 0.0f) << "shorts read as zeros";
        EXPECT_EQ(values[kUsageNormal][0], 0.0f) << "an empty slot reads as zeros";

        uint8_t written[44];
        std::memset(written, 0xEE, sizeof written);
        bdVertexWriter writer{format, values, 44, 0, written};
        bdPackVertex(&writer, 0, 0);
        EXPECT_EQ(writer.count, 1u);
        EXPECT_EQ(writer.position, written + 44);
        EXPECT_EQ(std::memcmp(written, vertex[1], 8), 0);
        EXPECT_EQ(std::memcmp(written + 8, &colour, 4), 0) << "a read colour writes back its bytes";
        EXPECT_EQ(std::memcmp(written + 12, halves, 8), 0) << "half floats keep half precision";
        EXPECT_EQ(written[20], 0xEE) << "bytes are never written";
        EXPECT_EQ(written[24], 0xEE) << "shorts are never written";

        // Channel byte 129 comes back as 128, alpha 254 as 255.
        const uint32_t odd = 0xFE81FF01;
        std::memcpy(vertex[0] + 8, &odd, 4);
        bdUnpackVertex(&reader, 0, values, 0, 0);
        bdVertexWriter again{format, values, 44, 0, written};
        bdPackVertex(&again, 0, 0);
        uint32_t back = 0;
        std::memcpy(&back, written + 8, 4);
        EXPECT_EQ(back, 0xFF80FF00u);

        // A raw-masked data code is copied as stored: the colour (data 6) keeps its odd bits.
        bdUnpackVertex(&reader, 0, values, 1u << 6, 0);
        bdVertexWriter raw{format, values, 44, 0, written};
        bdPackVertex(&raw, 1u << 6, 0);
        std::memcpy(&back, written + 8, 4);
        EXPECT_EQ(back, odd);
        bdReleaseVertexFormatResource(&format->header);
    });
}

TEST(PackageVertexFormats, AreMadeFromTheirRecordsAndReleasedWithTheirPackage)
{
    RunWithDisplay([](HWND) {
        OpenVertexDisplay();
        test_support::PackageTestHeap heap;
        const uint32_t before = heap.LiveBlocks();
        {
            test_support::DisplayPackages packages;
            const bdVertexFormatDesc desc = Describe(
                28, {Element(kUsagePosition, kElementFloats, 3, 0), Element(kUsageColour0, kElementPackedColour, 4, 12, 0, 6, kColourFlags),
                     Element(kUsageTexCoord0, kElementHalfFloats, 4, 16, 0, 10), Element(kUsageTexCoord0 + 1, 0, 0, 0)});
            test_support::PackageWriter writer;
            writer.Add("skin format", "VTXD", test_support::VertexFormatRecord(desc, 45));
            const Bytes image = writer.Build();
            Package* first = packages.Load(image, "first.pc");
            ASSERT_NE(first, nullptr);
            const uint32_t hash = test_support::PackedNameHash("skin format");
            auto* format = reinterpret_cast<bdVertexFormat*>(bkFindResource(hash, kResourceVTXD, 0));
            ASSERT_NE(format, nullptr);
            EXPECT_EQ(format->kindCode, 45u);
            EXPECT_EQ(format->header.nameHash, hash);
            EXPECT_EQ(bdGetVertexFormatSize(format), 28);
            EXPECT_EQ(bdGetVertexElementKind(format, kUsageTexCoord0), kElementHalfFloats);
            EXPECT_EQ(DeviceElements(format).size(), 3u);

            // A second package shares the record: one format, used twice.
            Package* second = packages.Load(image, "second.pc");
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(reinterpret_cast<bdVertexFormat*>(bkFindResource(hash, kResourceVTXD, 0)), format);
            EXPECT_EQ(format->header.useCount, 2u);
            packages.Release(first);
            ASSERT_EQ(reinterpret_cast<bdVertexFormat*>(bkFindResource(hash, kResourceVTXD, 0)), format);

            bdSetVertexFormat(format, 0);
            packages.Release(second);
            EXPECT_EQ(bkFindResource(hash, kResourceVTXD, 0), nullptr);
            EXPECT_EQ(bdGetCurrentVertexFormat(), nullptr) << "the released format is no longer current";
        }
        EXPECT_EQ(heap.LiveBlocks(), before);
    });
}

struct BadRecordCase {
    const char* name;
    uint32_t size;
    uint8_t elementCount;
};

void PrintTo(const BadRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadFormatRecords : public ::testing::TestWithParam<BadRecordCase> {};

const BadRecordCase kBadRecords[] = {
    {"OneByteShort", kVertexFormatRecordSize - 1, 1},
    {"OnlyTheHeader", 48, 1},
    {"MoreElementsThanTheRecordHolds", kVertexFormatRecordSize, 33},
};

TEST_P(BadFormatRecords, FailTheirFixUpAndLeaveNothingBehind)
{
    const BadRecordCase c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenVertexDisplay();
        test_support::PackageTestHeap heap;
        const uint32_t before = heap.LiveBlocks();
        {
            test_support::DisplayPackages packages;
            bdVertexFormatDesc desc = Describe(12, {Element(kUsagePosition, kElementFloats, 3, 0)});
            desc.elementCount = c.elementCount;
            const Bytes record = test_support::VertexFormatRecord(desc, 0, c.size);
            test_support::PackageWriter writer;
            writer.Add("bad format", "VTXD", record);
            ASSERT_NE(packages.Load(writer.Build(), "bad.pc"), nullptr);
            EXPECT_EQ(bkFindResource(test_support::PackedNameHash("bad format"), kResourceVTXD, 0), nullptr);
        }
        EXPECT_EQ(heap.LiveBlocks(), before);
    });
}

INSTANTIATE_TEST_SUITE_P(Records, BadFormatRecords, ::testing::ValuesIn(kBadRecords),
                         test_support::CaseNameFrom(&BadRecordCase::name));

} // namespace
