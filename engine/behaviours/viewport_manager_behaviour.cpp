#include "engine/behaviours/viewport_manager_behaviour.h"

#include "engine/designer/entity_class.h"
#include "engine/designer/catalogue.h"
#include "engine/registry/reference_store.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace korvex::engine::render {

namespace {

// The field's place in the instance, found through the catalogue's layout of its class at
// this build's pointer width (the designer tools' offsets are those at width 4); null when the class has
// no such field.
const uint8_t* SettingsField(CQEntityClass* settings, uint32_t field)
{
    if (settings == nullptr)
        return nullptr;
    const int32_t at = EngineCatalogueFieldOffset(settings->typeHash, field, kNativePointerWidth);
    return at >= 0 ? settings->Attributes() + at : nullptr;
}

uint8_t SettingsByte(CQEntityClass* settings, uint32_t field, uint8_t otherwise)
{
    const uint8_t* at = SettingsField(settings, field);
    return at != nullptr ? *at : otherwise;
}

} // namespace

ViewportManagerBehaviour::ViewportManagerBehaviour(CQWorldNode* owner) : CQBehaviourRefPoint(owner)
{
    modeFlag = 1;
    layoutIndex = 0;
}

ViewportManagerBehaviour::~ViewportManagerBehaviour()
{
    FreeRecords();
    FreeSizeTable();
}

uint32_t ViewportManagerBehaviour::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool ViewportManagerBehaviour::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourRefPoint::IsA(typeId);
}

int ViewportManagerBehaviour::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourRefPoint::Notify(world, stage);
    if (stage == kViewportManagerDataStage)
        ApplySettings(GetEntityInstance(true));
    return result;
}

void ViewportManagerBehaviour::OnStageReset(int stage)
{
    if (stage == 0)
        FreeRecords();
}

void ViewportManagerBehaviour::FreeRecords()
{
    for (uint32_t i = 0; i < items.Count(); ++i)
        items[i] = nullptr;
    items.Clear();
    pool = nullptr;
    poolSize = 0;
    next = 0;
    if (commandBuffer != nullptr)
        bkFree(commandBuffer, 0);
    commandBuffer = nullptr;
}

void ViewportManagerBehaviour::FreeSizeTable()
{
    if (sizeTable_ != nullptr)
        bkFree(sizeTable_, 0);
    sizeTable_ = nullptr;
    layouts = nullptr;
    layoutCount = 0;
}

void ViewportManagerBehaviour::ApplySettings(CQEntityClass* settings)
{
    // A second stage 9 takes the data afresh: nothing of the first stays behind.
    FreeRecords();
    FreeSizeTable();
    static const uint32_t settingsClass = HashName(kViewportManagerClassName);
    if (settings == nullptr || !settings->IsKindOf(settingsClass))
        return;
    modeFlag = SettingsByte(settings, kViewportRectModeField, 1) != 0 ? 1u : 0u;

    const uint8_t* table = SettingsField(settings, kViewportConfigurationField);
    const CQEntityClassList* rows = nullptr;
    if (table != nullptr)
        std::memcpy(&rows, table, sizeof rows);
    if (rows != nullptr && rows->count != 0 && rows->instances != nullptr) {
        sizeTable_ = static_cast<ViewportLayout*>(bkAlloc(sizeof(ViewportLayout) * rows->count,
                                                          &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw,
                                                          alignof(ViewportLayout), __FILE__, __LINE__));
        if (sizeTable_ == nullptr) {
            bkMessage("ViewportManagerBehaviour::ApplySettings: no room for %u sizes; no viewports\n", rows->count);
        } else {
            for (uint32_t r = 0; r < rows->count; ++r) {
                CQEntityClass* row = rows->instances[r];
                sizeTable_[r] = {SettingsByte(row, kViewportWidthField, kMaxViewportPercent),
                                 SettingsByte(row, kViewportHeightField, kMaxViewportPercent)};
            }
            layouts = sizeTable_;
            layoutCount = rows->count;
        }
    }
    if (modeFlag != 0)
        return;

    // Command mode: the records in two passes over one writer, measured, then written; only
    // the writing pass keeps their pointers.
    const uint32_t count = SettingsByte(settings, kViewportCommandCountField, 0);
    if (count == 0)
        return;
    items.Reserve(count);
    RenderCommandWriter writer;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < count; ++i) {
            RenderCommand* record = writer.Append(
                [](RenderCommand* out, uint32_t room) { return WriteViewportCommand(0, 0, 0, 0, out, room); });
            if (pass == 1 && record != nullptr)
                items.PushBack(record);
        }
        if (pass == 0 && writer.Allocate() == nullptr) {
            bkMessage("ViewportManagerBehaviour::ApplySettings: no room for %u viewport records\n", count);
            return;
        }
    }
    commandBuffer = writer.data;
    pool = items.Begin();
    poolSize = items.Count();
}

void ViewportManagerBehaviour::TakeSettingsFrom(WorldReferenceStore* store, CQMode_World* world)
{
    if (store == nullptr)
        return;
    CQEntityClass* shared = store->GetInstance(HashName(kViewportManagerClassName));
    if (shared == nullptr)
        return;
    SetEntityInstance(shared);
    shared->Release();  // the store gave the caller a reference; the manager holds its own
    Notify(world, kViewportManagerDataStage);
}

ViewportManager* PipelineViewportManagers::Construct(void* storage, CQMode_World* world)
{
    auto* manager = new (storage) ViewportManagerBehaviour(nullptr);
    manager->TakeSettingsFrom(world != nullptr ? world->referenceData : nullptr, world);
    return manager;
}

void PipelineViewportManagers::Destroy(ViewportManager* manager)
{
    if (manager != nullptr)
        static_cast<ViewportManagerBehaviour*>(manager)->~ViewportManagerBehaviour();
}

void RegisterViewportManagerBehaviour()
{
    RegisterBehaviourClass<ViewportManagerBehaviour>(ViewportManagerBehaviour::kClassName, 0);
}

} // namespace korvex::engine::render
