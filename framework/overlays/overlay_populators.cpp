#include "framework/overlays/overlay_populators.h"

#include "engine/registry/value_layout.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/overlays/list_sources.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace korvex::framework::overlays::populator {
namespace {

constexpr int kNotifyLoaded = 9;

} // namespace

uint32_t COverlayPopulatorWorldNode::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool COverlayPopulatorWorldNode::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourDataTable::IsA(typeId);
}

int COverlayPopulatorWorldNode::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourDataTable::Notify(world, stage);
    if (stage == kNotifyLoaded) {
        // A heap id from the world file outside the table takes slot 0.
        const int32_t heap = FrameworkFieldOr<int32_t>(GetEntityInstance(true), kPopulatorHeapKey, kDefaultPopulatorHeap);
        BuildData(GetFrameworkAllocIndex(heap));
    }
    return result;
}

bool COverlayPopulatorWorldNode::RowIsOfClass(uint32_t row, uint32_t classHash) const
{
    if (row >= RowCount())
        return false;
    const CQEntityClass* instance = RowAt(row);
    return instance == nullptr || instance->IsKindOf(classHash);
}

COverlayPopulatorStringWorldNode::~COverlayPopulatorStringWorldNode()
{
    DestroyListSource();
}

void COverlayPopulatorStringWorldNode::DestroyListSource()
{
    DeleteFromFrameworkHeap(listSource);
}

uint32_t COverlayPopulatorStringWorldNode::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool COverlayPopulatorStringWorldNode::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || COverlayPopulatorWorldNode::IsA(typeId);
}

uint32_t COverlayPopulatorStringWorldNode::BuildData(int32_t heapId)
{
    if (!RowIsOfClass(0, kStringRowClassHash))
        return 0;
    DestroyListSource();
    const int32_t heap = GetFrameworkAllocIndex(heapId);
    listSource = NewInFrameworkHeap<StringListSource>(heap, heap);
    if (listSource == nullptr)
        return 0;
    listSource->Reserve(RowCount());
    for (uint32_t row = 0; row < RowCount(); ++row) {
        AssetAttributeValue value{};
        CQEntityClass* instance = RowAt(row);
        if (instance != nullptr && RowIsOfClass(row, kStringRowClassHash))
            value = FrameworkFieldOr<AssetAttributeValue>(instance, kStringRowValueKey, AssetAttributeValue{});
        listSource->AddString(value.attributeHash, value.assetHash);
    }
    return listSource->Count();
}

COverlayPopulatorTextureWorldNode::~COverlayPopulatorTextureWorldNode()
{
    DestroyListSource();
}

void COverlayPopulatorTextureWorldNode::DestroyListSource()
{
    DeleteFromFrameworkHeap(listSource);
}

uint32_t COverlayPopulatorTextureWorldNode::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool COverlayPopulatorTextureWorldNode::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || COverlayPopulatorWorldNode::IsA(typeId);
}

uint32_t COverlayPopulatorTextureWorldNode::BuildData(int32_t heapId)
{
    if (!RowIsOfClass(0, kTextureRowClassHash))
        return 0;
    DestroyListSource();
    const int32_t heap = GetFrameworkAllocIndex(heapId);
    listSource = NewInFrameworkHeap<TextureListSource>(heap, heap);
    if (listSource == nullptr)
        return 0;
    listSource->Reserve(RowCount());
    for (uint32_t row = 0; row < RowCount(); ++row) {
        CQResource* texture = nullptr;
        CQEntityClass* instance = RowAt(row);
        if (instance != nullptr && RowIsOfClass(row, kTextureRowClassHash)) {
            const uint8_t* field = FindFrameworkField(instance, kTextureRowValueKey);
            if (field != nullptr) {
                AssetValue value;
                std::memcpy(&value, field, sizeof value);
                texture = value.handle;
            }
        }
        listSource->AddTexture(texture);
    }
    return listSource->Count();
}

} // namespace korvex::framework::overlays::populator
