#include "game/menu/settings_pages.h"

#include "framework/base/alloc_table.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

CWendral_MenuPage_LocalGameSettings::~CWendral_MenuPage_LocalGameSettings()
{
    for (LocalGameSettingsObject*& object : objects_)
        DeleteFromFrameworkHeap(object);
}

uint32_t CWendral_MenuPage_LocalGameSettings::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_LocalGameSettings::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

bool CWendral_MenuPage_LocalGameSettings::Keep(int32_t slot, LocalGameSettingsObject* object)
{
    if (slot < 0 || slot >= kLocalGameSettingsObjects) {
        bkMessage("CWendral_MenuPage_LocalGameSettings::Keep: slot %d is outside 0-%d\n", int(slot),
                  int(kLocalGameSettingsObjects - 1));
        return false;
    }
    if (objects_[slot] != object)
        DeleteFromFrameworkHeap(objects_[slot]);
    objects_[slot] = object;
    return true;
}

LocalGameSettingsObject* CWendral_MenuPage_LocalGameSettings::Kept(int32_t slot) const
{
    return slot >= 0 && slot < kLocalGameSettingsObjects ? objects_[slot] : nullptr;
}

uint32_t CWendral_MenuPage_VideoSettings::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_VideoSettings::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}
