#include "framework/users/save_names.h"

#include <cstdio>
#include <cstring>

#include "framework/users/users.h"
#include "platform/app/platform_startup.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr char kDefaultFileName[] = "Save";
constexpr char kNameTextId[] = "SaveName";
constexpr char kDescriptionTextId[] = "SaveDescription";

// The product title of the platform's application record; empty before the platform started.
const char* ProductTitle(size_t* length)
{
    const auto* record = static_cast<const char*>(bGetProjectSettings());
    if (record == nullptr) {
        *length = 0;
        return "";
    }
    const char* title = record + kProjectProductOffset;
    *length = strnlen(title, kProjectTextSize);
    return title;
}

} // namespace

int SaveInfoBase::BuildSaveName(SaveDescription* description, void*, const CUser*, int32_t firstValue,
                                int32_t secondValue)
{
    if (description == nullptr) {
        bkMessage("SaveInfoBase::BuildSaveName: no description\n");
        return 0;
    }
    *description = SaveDescription{};
    description->fileName = kDefaultFileName;
    description->nameTextId = kNameTextId;
    description->descriptionTextId = kDescriptionTextId;
    description->firstValue = firstValue;
    description->secondValue = secondValue;
    return 1;
}

size_t FormatSaveFileName(char (&out)[kSaveFileNameSize], const char* title, int32_t userIndex)
{
    char ending[kSaveFileNameSize];
    const int endingLength = snprintf(ending, sizeof ending, " %d.save", userIndex);
    const size_t room = kSaveFileNameSize - 1 - size_t(endingLength);
    const size_t titleLength = title != nullptr ? strnlen(title, room) : 0;
    if (titleLength > 0)
        std::memcpy(out, title, titleLength);
    std::memcpy(out + titleLength, ending, size_t(endingLength) + 1);
    return titleLength + size_t(endingLength);
}

int GameSaveInfo::BuildSaveName(SaveDescription* description, void* context, const CUser* user, int32_t firstValue,
                                int32_t secondValue)
{
    if (description == nullptr) {
        bkMessage("GameSaveInfo::BuildSaveName: no description\n");
        return 0;
    }
    SaveInfoBase::BuildSaveName(description, context, user, firstValue, secondValue);
    const int32_t index = user != nullptr ? user->index : 0;
    Slot* slot = nullptr;
    for (Slot& candidate : slots_) {
        if (candidate.used && candidate.userIndex == index)
            slot = &candidate;
    }
    for (Slot& candidate : slots_) {
        if (slot == nullptr && !candidate.used)
            slot = &candidate;
    }
    if (slot == nullptr) {
        bkMessage("GameSaveInfo::BuildSaveName: no room for the save name of user %d\n", int(index));
        return 0;
    }
    size_t titleLength = 0;
    const char* title = ProductTitle(&titleLength);
    char bounded[kProjectTextSize + 1] = {};
    if (titleLength > 0)
        std::memcpy(bounded, title, titleLength);
    slot->used = true;
    slot->userIndex = index;
    FormatSaveFileName(slot->name, bounded, index);
    description->fileName = slot->name;
    return 1;
}

const char* GameSaveInfo::SaveName(int32_t userIndex) const
{
    for (const Slot& slot : slots_) {
        if (slot.used && slot.userIndex == userIndex)
            return slot.name;
    }
    return nullptr;
}
