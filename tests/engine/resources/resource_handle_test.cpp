#include "resource_fixture.h"

#include <cstring>
#include <ostream>

#include "display/materials/material.h"
#include "engine/animation/anim_graph_resources.h"
#include "engine/animation/package_user_data.h"
#include "engine/resources/res_warehouse.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/startup/resource_types.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/material_writer.h"

namespace resource_tests {
namespace {

// A package record that has arrived: handles bind from it without kernel data.
struct ArrivedRecord {
    explicit ArrivedRecord(uint32_t id)
    {
        record.id = id;
        record.state = kPackageLoaded;
        record.package = reinterpret_cast<Package*>(&dummy);
    }
    int dummy = 0;
    PackageRecord record;
};

std::vector<std::pair<int, const CQResource*>> g_calls;
void Record(int event, CQResource*, CQResource* other, uintptr_t)
{
    g_calls.emplace_back(event, other);
}

class ResourceHandleTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        g_calls.clear();
    }
    // A custom handle tied to a package, registered.
    CQResource* Tied(uint32_t packageId, uint32_t hash)
    {
        auto* handle = new CQResource(int32_t(packageId), hash, kResourceTypeCustom);
        handle->flags |= kResRunTime;
        return CQResource::Register(handle, int32_t(packageId), 0, 1, 0, 0);
    }
};

TEST_F(ResourceHandleTest, CallbacksHearBindAndUnbindWithEachBoundDependency)
{
    ArrivedRecord arrived(0x100);
    CQResource* a = Tied(0x100, 1);
    CQResource* b = Tied(0x100, 2);
    CQResource* c = Tied(0x100, 3);
    ASSERT_EQ(manager_->AddDependency(a, b, 1), 1);
    ASSERT_EQ(manager_->AddDependency(a, c, 1), 1);
    ASSERT_EQ(a->BindFromPackage(&arrived.record), 1);
    ASSERT_TRUE(b->IsBound() && c->IsBound());
    ResourceCallback* callback = a->AddCallback(nullptr, Record, 0);
    a->RemoveCallback(callback, 1);
    std::vector<int> events;
    for (const auto& call : g_calls)
        events.push_back(call.first);
    EXPECT_EQ(events, (std::vector<int>{0, 2, 2, 4, 1, 3, 3, 5}));
    for (CQResource* handle : {a, b, c})
        handle->Release();
}

TEST_F(ResourceHandleTest, EqualSharedHandleReturnsTheFirstWithItsCallbacksMoved)
{
    auto* first = new CQResource(7, 42u, kResourceTypeCustom);
    ASSERT_EQ(CQResource::Register(first, 7, 0, 1, 1, 1), first);
    auto* second = new CQResource(7, 42u, kResourceTypeCustom);
    second->AddCallback(nullptr, Record, 5);
    EXPECT_EQ(CQResource::Register(second, 7, 0, 1, 1, 1), first);
    EXPECT_EQ(first->refCount, 2);
    ASSERT_NE(first->callbacks, nullptr);
    EXPECT_EQ(first->callbacks->user, 5u);
    EXPECT_EQ(first->Clone(nullptr), first);  // a shared handle clones to itself
    EXPECT_EQ(first->refCount, 3);
    ResourceCallback* moved = first->callbacks;
    first->RemoveCallback(moved, 1);
    while (first->Release() != 0) {
    }
}

TEST_F(ResourceHandleTest, DeferredHandlesBindAfterTheOthersLastSixteenFirst)
{
    ArrivedRecord arrived(0x200);
    std::vector<CQResource*> handles;
    std::vector<const CQResource*> order;
    static std::vector<const CQResource*>* s_order;
    s_order = &order;
    auto note = [](int event, CQResource* handle, CQResource*, uintptr_t) {
        if (event == kResEventBound)
            s_order->push_back(handle);
    };
    for (int i = 0; i < 20; ++i) {
        auto* handle = new CQResource(kAnyPackage, 99u, kResourceTypeCustom);
        handle->flags |= kResRunTime | kResDeferred;
        handle->AddCallback(nullptr, note, 0);
        ASSERT_EQ(CQResource::Register(handle, 0, 0, 4, 0, 0), handle);
        handles.push_back(handle);
    }
    manager_->ResolvePackage(&arrived.record);
    std::vector<const CQResource*> expected;
    for (int i : {16, 17, 18, 19, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3})
        expected.push_back(handles[size_t(i)]);
    EXPECT_EQ(order, expected);
    for (CQResource* handle : handles) {
        handle->RemoveCallback(handle->callbacks, 1);
        handle->Release();
    }
}

TEST_F(ResourceHandleTest, LookupsMatchTypeAndDataBit)
{
    CQResource* plain = Tied(5, 0x1234);
    auto* carrying = new CQGenericResource(5, 0x1234u, kResourceTypeCustom);
    CQResource::Register(carrying, 5, 0, 1, 0, 0);
    EXPECT_EQ(manager_->FindResource(0x1234, kResourceMatchAnyType, 0), plain);
    EXPECT_EQ(manager_->FindResource(0x1234, kResourceMatchAnyType, kQueryCarriesData), carrying);
    EXPECT_EQ(manager_->FindResource(0x1234, kResourceTypeTexture, 0), nullptr);
    EXPECT_EQ(manager_->FindResourceInPackage(0x1234, kResourceTypeCustom, 6, kQuerySearchAll), plain);
    EXPECT_EQ(manager_->FindResourceInPackage(0x1234, kResourceTypeCustom, 6, 0), nullptr);
    plain->Release();
    carrying->Release();
}

TEST_F(ResourceHandleTest, ClientTableGoesWithItsLastHandle)
{
    CQResource* handle = Tied(0x300, 1);
    EXPECT_EQ(manager_->ClientCount(), 1);
    handle->Release();
    EXPECT_EQ(manager_->ClientCount(), 0);
}

TEST_F(ResourceHandleTest, SameDependencyTwiceKeepsOneLinkAndOneReference)
{
    CQResource* a = Tied(1, 1);
    CQResource* b = Tied(1, 2);
    manager_->AddDependency(a, b, 1);
    manager_->AddDependency(a, b, 1);
    EXPECT_EQ(manager_->LinksInUse(), 2);
    EXPECT_EQ(b->refCount, 2);
    manager_->RemoveDependency(a, b);
    EXPECT_EQ(manager_->LinksInUse(), 0);
    EXPECT_EQ(b->refCount, 1);
    a->Release();
    b->Release();
}

TEST_F(ResourceHandleTest, ReleasingAPackageKeepsHandlesWhoseKernelRecordIsStillUsed)
{
    ArrivedRecord arrived(0x400);
    bkResource* material = bkAllocateResource(sizeof(bkResource));
    material->nameHash = HashName("steel");
    material->typeIndex = uint8_t(kResourceTypeMaterial);
    bkAddResource(material);
    auto* handle = new CQMaterialResource(0, "steel");
    ASSERT_EQ(CQResource::Register(handle, 0, 0, 4, 0, 0), handle);
    ASSERT_EQ(handle->BindFromPackage(&arrived.record), 1);
    EXPECT_EQ(handle->GetData(), material);
    material->useCount = 1;  // another package still holds it
    manager_->ReleasePackage(&arrived.record);
    EXPECT_TRUE(handle->IsBound());
    material->useCount = 0;
    manager_->ReleasePackage(&arrived.record);
    EXPECT_FALSE(handle->IsBound());
    handle->Release();
}

// A handle any package may serve binds its texture from the first loaded package it tries
// (textures are found by name, whichever package holds them); when that package goes, the
// handle stays bound while the texture's own package still holds it, and goes unbound with it.
TEST_F(ResourceHandleTest, AMaterialHandleBindsTheDisplaysMaterialOfItsName)
{
    ArrivedRecord arrived(0x500);
    test_support::StoredMaterial stored;
    stored.techniques.resize(2);
    stored.techniques[0].passes.resize(1);
    stored.techniques[1].passes.resize(3);
    stored.technique = 1;
    const std::vector<uint8_t> bytes = test_support::WriteMaterialRecord(stored).bytes;
    bdMaterial* material = bdFixupMaterial(bytes.data(), uint32_t(bytes.size()), HashName("glass"));
    ASSERT_NE(material, nullptr);
    bkAddResource(&material->header);
    auto* handle = new CQMaterialResource(0, "glass");
    auto* other = new CQMaterialResource(0, "no such material");
    ASSERT_EQ(CQResource::Register(handle, 0, 0, 4, 0, 0), handle);
    ASSERT_EQ(CQResource::Register(other, 0, 0, 4, 0, 0), other);
    ASSERT_EQ(handle->BindFromPackage(&arrived.record), 1);
    other->BindFromPackage(&arrived.record);
    ASSERT_EQ(handle->GetMaterial(), material);
    EXPECT_EQ(handle->GetMaterial()->techniqueCount, 2);
    EXPECT_EQ(handle->GetMaterial()->technique, 1);
    EXPECT_EQ(handle->GetMaterial()->maxPasses, 3);
    EXPECT_EQ(other->GetMaterial(), nullptr);
    material->header.useCount = 0;  // no other package holds it
    manager_->ReleasePackage(&arrived.record);
    EXPECT_EQ(handle->GetMaterial(), nullptr) << "unbound with its package";
    handle->Release();
    other->Release();
    bdReleaseMaterialResource(&material->header);
}

class SmallPoolsTest : public ResourceTest {
protected:
    SmallPoolsTest() : ResourceTest({"resourcelinks=2", "maxresourceclienttablepackages=1"}) {}
};

TEST_F(SmallPoolsTest, FullLinkPoolRefusesTheDependency)
{
    test_support::MessageCapture messages;
    auto* a = new CQResource(kAnyPackage, 1u, kResourceTypeCustom);
    auto* b = new CQResource(kAnyPackage, 2u, kResourceTypeCustom);
    auto* c = new CQResource(kAnyPackage, 3u, kResourceTypeCustom);
    ASSERT_EQ(manager_->AddDependency(a, b, 1), 1);
    EXPECT_EQ(manager_->AddDependency(a, c, 1), 0);
    EXPECT_EQ(c->refCount, 1);
    EXPECT_EQ(manager_->LinksInUse(), 2);
    EXPECT_TRUE(messages.Has("ResourceManager::AddDependency:"));
    a->Release();
    b->Release();
    c->Release();
}

TEST_F(SmallPoolsTest, FullClientTableRefusesRegistration)
{
    test_support::MessageCapture messages;
    auto* first = new CQResource(11, 1u, kResourceTypeCustom);
    ASSERT_EQ(CQResource::Register(first, 11, 0, 1, 0, 0), first);
    auto* second = new CQResource(12, 1u, kResourceTypeCustom);
    EXPECT_EQ(CQResource::Register(second, 12, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(second->flags & kResRegistered, 0u);
    first->Release();
    second->Release();
}

TEST(StringTableResource, CopyStrippedDropsZeroWidthAndPrivateCharacters)
{
    struct Case {
        std::u16string source;
        int count;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"abcdefghij", 5, u"abcd"},
        {u"\u200b\u200b", 8, u""},
        {u"a\ue000b\ue100c\ue101", 8, u"abc\ue101"},
        {u"xy", 1, u""},
    };
    for (const Case& c : cases) {
        char16_t out[16];
        const int written = StringTableResource::CopyStripped(c.source.c_str(), out, c.count);
        EXPECT_EQ(std::u16string(out), c.expected);
        EXPECT_EQ(written, int(c.expected.size()));
    }
}

TEST(StringTableResource, UnboundTableAnswersMissing)
{
    StringTableResource table(0, 5u);
    EXPECT_EQ(std::u16string(table.FindString(3, 0)), u"NO STRING");
    EXPECT_EQ(table.GetIndexOfId(3, 3), 0);
    EXPECT_EQ(table.GetIndexOfId(3, 0), kStringIndexNotFound);
    EXPECT_EQ(table.GetStringByIndex(0), nullptr);
}

TEST(StringTableData, CountsAndOffsetsBeyondTheDataAreRefused)
{
    Bytes good = BuildStringTable({{1, u"a", "x"}});
    Bytes tooMany = good;
    test_support::PutU32(tooMany, 0, 1000);
    Bytes outside = good;
    test_support::PutU32(outside, 4 + 4, uint32_t(outside.size() + 10));
    for (Bytes* bytes : {&tooMany, &outside})
        EXPECT_EQ(FixupStringTableResource(nullptr, "", 1, nullptr, bytes->data(), uint32_t(bytes->size())), nullptr);
    bkResource* made = FixupStringTableResource(nullptr, "", 1, nullptr, good.data(), uint32_t(good.size()));
    ASSERT_NE(made, nullptr);
    bkFreeResource(made);
}

TEST_F(ResourceHandleTest, AnimatedTextureFillsAMissingFrameWithWhiteUnlessAnyPackage)
{
    ArrivedRecord arrived(0x500);
    int frame0 = 0;
    int frame2 = 0;
    services_.textures[10] = &frame0;
    services_.textures[30] = &frame2;
    const uint32_t frames[] = {10, 20, 30};
    for (bool any : {false, true}) {
        auto* texture = new CQTextureResource(0, 77u);
        texture->SetFrames(3, frames);
        CQResource::Register(texture, 0x500, 0, any ? 4 : 1, 0, 0);
        ASSERT_EQ(texture->BindFromPackage(&arrived.record), 1);
        int count = 0;
        void** textures = texture->GetTextures(&count);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(textures[0], &frame0);
        EXPECT_EQ(textures[1], any ? nullptr : static_cast<void*>(&services_.white));
        EXPECT_EQ(textures[2], &frame2);
        texture->Release();
    }
}

// An any-package texture handle bound from one package while another package goes: the
// departing package gives up its uses of its kernel records first, so a texture the handle's
// own package still holds keeps a use and the handle stays bound with it; once no package
// holds the texture, the handle goes with it.
struct DepartingTextureCase {
    const char* name;
    int frames;        // 0: one texture
    uint32_t uses;     // the first texture's uses left once the package has given up its own
    bool staysBound;
};

void PrintTo(const DepartingTextureCase& c, std::ostream* os)
{
    *os << c.name;
}

class DepartingPackageTextures : public ResourceHandleTest,
                                 public ::testing::WithParamInterface<DepartingTextureCase> {};

TEST_P(DepartingPackageTextures, AHandleStaysBoundWhileAnotherPackageStillHoldsItsTexture)
{
    const DepartingTextureCase& c = GetParam();
    ArrivedRecord own(0x600);
    ArrivedRecord departing(0x601);
    constexpr uint32_t kFirst = 0x7E5A0001;
    constexpr uint32_t kSecond = 0x7E5A0002;
    bkResource* first = bkAllocateResource(sizeof(bkResource));
    bkResource* second = bkAllocateResource(sizeof(bkResource));
    for (bkResource* texture : {first, second}) {
        services_.textureRecords.insert(texture);
        texture->useCount = 1;
    }
    services_.textures[kFirst] = first;
    services_.textures[kSecond] = second;
    auto* handle = new CQTextureResource(0, kFirst);
    const uint32_t frames[] = {kFirst, kSecond};
    if (c.frames > 0)
        handle->SetFrames(c.frames, frames);
    ASSERT_EQ(CQResource::Register(handle, 0, 0, 4, 0, 0), handle);
    ASSERT_EQ(handle->BindFromPackage(&own.record), 1);
    ASSERT_EQ(handle->GetTexture(), first);

    first->useCount = c.uses;
    manager_->ReleasePackage(&departing.record);
    EXPECT_EQ(handle->IsBound(), c.staysBound);
    EXPECT_EQ(handle->GetTexture(), c.staysBound ? first : nullptr);
    if (c.staysBound) {
        // Its own package goes next and was the last to hold it.
        first->useCount = 0;
        manager_->ReleasePackage(&own.record);
        EXPECT_FALSE(handle->IsBound());
        EXPECT_EQ(handle->GetTexture(), nullptr);
    }
    handle->Release();
    bkFreeResource(first);
    bkFreeResource(second);
}

const DepartingTextureCase kDepartingTextureCases[] = {
    {"OneTextureStillHeld", 0, 1, true},
    {"OneTextureNoLongerHeld", 0, 0, false},
    {"AnimatedFirstFrameStillHeld", 2, 1, true},
    {"AnimatedFirstFrameNoLongerHeld", 2, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, DepartingPackageTextures, ::testing::ValuesIn(kDepartingTextureCases),
                         test_support::CaseNameFrom(&DepartingTextureCase::name));

TEST(ResourceTypes, CodesNamesAndFixupOrder)
{
    // Codes and fix-up order come from the kernel's one type table.
    EXPECT_EQ(bkResourceTypeCode(0), 0x52584554u);  // "TEXR", first letter lowest
    EXPECT_EQ(bkResourceTypeIndex(0x52584554u), 0);
    EXPECT_EQ(bkResourceTypeIndex(0x5050414du), 36);  // "MAPP"
    EXPECT_EQ(bkResourceTypeIndex(0x58585858u), -1);  // "XXXX"
    EXPECT_STREQ(ResourceTypeName(44), "Custom");
    EXPECT_STREQ(ResourceTypeName(17), "Vertex Shader");
    bool seen[kPackageResourceTypes] = {};
    for (int type : kResourceFixupOrder) {
        ASSERT_TRUE(type >= 0 && type < kPackageResourceTypes);
        EXPECT_FALSE(seen[type]);
        seen[type] = true;
    }
    EXPECT_FALSE(ResourceTypeFixedWithoutRendering(0));
    EXPECT_TRUE(ResourceTypeFixedWithoutRendering(4));
    EXPECT_FALSE(ResourceTypeFixedWithoutRendering(kPackageResourceTypes));
}

TEST_F(ResourceHandleTest, ReservedGroupRoundsItsSlotsAndCarvesOneBlock)
{
    EXPECT_EQ(RoundReservedSlotSize(1000), 1012);
    EXPECT_EQ(handler_->AllocReservedSlot(3, 1000, "sectors", 1, 0, nullptr), 1);
    ASSERT_EQ(loader_->slotAllocations, std::vector<uint64_t>{3120});
    ReservedGroup* group = handler_->FindReservedGroup(HashNameExact("sectors"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(group->slots[2]) - static_cast<uint8_t*>(group->slots[0]), 2 * 1040);
    handler_->FreeReservedSlot(0);
    EXPECT_NE(handler_->FindReservedGroup(group->key), nullptr);
}

TEST_F(ResourceHandleTest, GroupWithoutRoomFailsAndItsPackageGetsNoRoom)
{
    test_support::MessageCapture messages;
    loader_->heapFree = 100;
    EXPECT_EQ(handler_->AllocReservedSlot(2, 4096, "sectors", 1, 0, nullptr), 0);
    EXPECT_EQ(handler_->pendingGroupSetups, 0);
    PackageRecord* record = handler_->FindOrCreatePackage("room", 1);
    record->SetReservedGroup(HashNameExact("sectors"));
    handler_->RequestPackageRecord(record, 4, nullptr, 0, nullptr);
    Pump(2);
    EXPECT_EQ(services_.Codes(), std::vector<int>{kPackageEventNoRoom});
    EXPECT_NE(record->flags & kRecFailed, 0u);
    EXPECT_EQ(record->prev, &handler_->lists[0]);
    EXPECT_TRUE(messages.Has("CQPackageHandler::SetupStep:"));
}

TEST(PackageUserData, RunsAreBoundedByTheirDataAndEmptyListsMakeNothing)
{
    static int s_readSize = 0;
    PackageUserDataHooks hooks;
    hooks.readEntityInstance = [](const uint8_t*, uint32_t size, int) -> void* {
        s_readSize = int(size);
        return &s_readSize;
    };
    const PackageUserDataHooks previous = SetPackageUserDataHooks(hooks);

    // Seventeen stored chunks {last flag, result, 512 characters}, the last flag on the last.
    std::vector<uint8_t> chunks(17 * kActionListChunkBytes, 0);
    for (uint32_t i = 0; i < 17; ++i)
        chunks[i * kActionListChunkBytes + kActionListChunkText] = 1;
    test_support::PutU32(chunks, 16 * kActionListChunkBytes + kActionListChunkLast, 1);
    const std::vector<uint8_t> stored = chunks;
    AnimGraphBlob blob{chunks.data(), uint32_t(chunks.size()), nullptr};
    ReadAnimGraphUserData(&blob);
    EXPECT_EQ(blob.result, &s_readSize);
    EXPECT_EQ(s_readSize, 17 * int(kActionListChunkTextBytes) - 8);  // the run less version and flag word
    EXPECT_EQ(chunks, stored);  // the result lives in the blob record, not in the chunks
    test_support::PutU32(chunks, 16 * kActionListChunkBytes + kActionListChunkLast, 0);
    ReadAnimGraphUserData(&blob);
    EXPECT_EQ(blob.result, nullptr);

    const uint8_t noActions[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    AnimEventItem item{noActions, sizeof(noActions), nullptr, 9};
    EXPECT_EQ(ReadAnimEventActions(nullptr, nullptr, &item), 1);
    EXPECT_EQ(item.list, nullptr);
    EXPECT_EQ(item.count, 0);
    const uint8_t tooMany[] = {1, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0};
    AnimEventItem bad{tooMany, sizeof(tooMany), nullptr, 0};
    ReadAnimEventActions(nullptr, nullptr, &bad);
    EXPECT_EQ(bad.list, nullptr);
    SetPackageUserDataHooks(previous);
}

TEST(ResWarehouse, KeptEntriesWaitForAPurge)
{
    test_support::ScopedSettingsStore settings;
    ResWarehouse* warehouse = AcquireResWarehouse();
    EXPECT_EQ(warehouse->Resources().pageCount, 100);
    EXPECT_EQ(warehouse->Resources().CountPagesWithContents(), 0);
    uint32_t none = kWarehouseNoHandle;
    warehouse->ReleaseUse(&none);
    uint32_t kept = warehouse->CreateEntry(1, new int(1), kWarehouseBlock, 1, nullptr);
    uint32_t gone = warehouse->CreateEntry(2, new int(2), kWarehouseBlock, 0, nullptr);
    warehouse->ReleaseUse(&kept);
    warehouse->ReleaseUse(&gone);
    EXPECT_EQ(kept, kWarehouseNoHandle);
    EXPECT_NE(warehouse->Find(1), nullptr);
    EXPECT_EQ(warehouse->Find(2), nullptr);
    warehouse->Purge(0);
    EXPECT_EQ(warehouse->Find(1), nullptr);
    EXPECT_EQ(warehouse->Resources().CountUsed(), 0);
    ReleaseResWarehouse();
    EXPECT_EQ(GetResWarehouse(), nullptr);
}

} // namespace
} // namespace resource_tests
