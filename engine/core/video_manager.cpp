#include "engine/core/video_manager.h"

#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

CQVideoManager* g_videoManager = nullptr;

namespace {

CQVideoStreamGroup* NewGroup()
{
    void* block =
        bkAlloc(sizeof(CQVideoStreamGroup), nullptr, kAllocKindObject, alignof(CQVideoStreamGroup), nullptr, 0);
    return block != nullptr ? new (block) CQVideoStreamGroup() : nullptr;
}

} // namespace

CQVideoManager::CQVideoManager()
{
    groups_.next = groups_.prev = &groups_;
}

CQVideoManager::~CQVideoManager()
{
    PopAll(0.0f);
}

CQVideoStreamGroup* CQVideoManager::FindGroup(uint32_t exactNameHash) const
{
    for (CQVideoStreamGroup* at = groups_.next; at != &groups_; at = at->next)
        if (at->nameHash == exactNameHash)
            return at;
    return nullptr;
}

const CQVideoStreamGroup* CQVideoManager::FirstGroup() const
{
    return NextGroup(&groups_);
}

const CQVideoStreamGroup* CQVideoManager::NextGroup(const CQVideoStreamGroup* group) const
{
    return group->next != &groups_ ? group->next : nullptr;
}

int CQVideoManager::GroupCount() const
{
    int count = 0;
    for (const CQVideoStreamGroup* at = groups_.next; at != &groups_; at = at->next)
        ++count;
    return count;
}

CQVideoStreamGroup* CQVideoManager::PushVideoStreamGroup(const char* name, float, int)
{
    if (name == nullptr)
        return nullptr;
    const uint32_t hash = HashNameExact(name);
    if (CQVideoStreamGroup* group = FindGroup(hash)) {
        // No entry is ever queued, so the new generation has nothing pending.
        ++group->pushCount;
        group->pending = 0;
        return group;
    }
    CQVideoStreamGroup* group = NewGroup();
    if (group == nullptr) {
        bkMessage("CQVideoManager::PushVideoStreamGroup: no memory for group %s\n", name);
        return nullptr;
    }
    std::strncpy(group->name, name, kVideoGroupNameSize - 1);
    group->name[kVideoGroupNameSize - 1] = '\0';
    group->nameHash = hash;
    group->pushCount = 1;
    group->prev = groups_.prev;
    group->next = &groups_;
    groups_.prev->next = group;
    groups_.prev = group;
    return group;
}

int CQVideoManager::PopVideoStreamGroup(uint32_t exactNameHash, float)
{
    CQVideoStreamGroup* group = FindGroup(exactNameHash);
    if (group == nullptr)
        return 0;
    group->pauseCount = 0;
    if (--group->pushCount > 0)
        group->pending = 0;
    else
        FreeGroup(group);
    return 1;
}

void CQVideoManager::FreeGroup(CQVideoStreamGroup* group)
{
    group->next->prev = group->prev;
    group->prev->next = group->next;
    group->~CQVideoStreamGroup();
    bkFree(group, 1);
}

void CQVideoManager::PopAll(float fadeTime)
{
    // A push of a known hash never makes a second group, so each pop reaches the first group
    // until its pushes are used up.
    while (groups_.next != &groups_)
        PopVideoStreamGroup(groups_.next->nameHash, fadeTime);
}

int CQVideoManager::StopGroup(uint32_t exactNameHash, float)
{
    CQVideoStreamGroup* group = FindGroup(exactNameHash);
    if (group == nullptr)
        return 0;
    group->pauseCount = 0;
    return 1;
}

int CQVideoManager::PauseByName(const char* name)
{
    CQVideoStreamGroup* group = name != nullptr ? FindGroup(HashNameExact(name)) : nullptr;
    if (group == nullptr)
        return 0;
    return ++group->pauseCount == 1 ? 1 : 0;
}

int CQVideoManager::ResumeByName(const char* name)
{
    CQVideoStreamGroup* group = name != nullptr ? FindGroup(HashNameExact(name)) : nullptr;
    if (group == nullptr || group->pauseCount == 0)
        return 0;
    --group->pauseCount;
    return 1;
}
