#include "game/objects/music_manager.h"

#include "engine/core/audio_stream_manager.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_system_messages.h"
#include "game/world/game_records.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

using korvex::framework::menu::CloseMenusRequest;

namespace {

constexpr int kStageSetUp = 2;

uint32_t MusicGroups(int i)
{
    static const uint32_t groups[2] = {HashName(kMusicGroupName), HashName(kMusicPlaylistGroupName)};
    return groups[i];
}

} // namespace

bool ResumeStreamGroupFully(CQAudioStreamManager* manager, uint32_t groupHash)
{
    CQAudioStreamGroup* group = manager != nullptr ? manager->FindGroup(groupHash) : nullptr;
    if (group == nullptr)
        return false;
    // Each resume lowers the count by one; the count bounds the walk.
    for (int32_t left = group->pauseCount; left > 0 && group->pauseCount > 0; --left)
        manager->ResumeGroup(groupHash);
    return true;
}

CWendralMusicManager::~CWendralMusicManager()
{
    if (dispatcher != nullptr)
        RemoveFrameworkEventListener(EventSourceMenuSystems, dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    bgmPause.Release();
}

uint32_t CWendralMusicManager::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralMusicManager::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralMusicManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage != kStageSetUp)
        return result;
    if (dispatcher == nullptr) {
        dispatcher = new CMessageDispatcher(nullptr, 0);
        dispatcher->AddHandler(
            CloseMenusRequest::TypeId(),
            [](const Delegate* message, void* context) {
                if (static_cast<const CloseMenusRequest*>(message)->closeAll != 0)
                    static_cast<CWendralMusicManager*>(context)->Pause(false);
            },
            this);
        AddFrameworkEventListener(EventSourceMenuSystems, dispatcher, 0);
    }
    SubscribeGameEvent(
        "OnBGMPause", &bgmPause,
        [](const char*, const char*, const void* data, void* context) {
            if (data != nullptr)
                static_cast<CWendralMusicManager*>(context)->Pause(
                    static_cast<const MusicPauseEventData*>(data)->paused != 0);
        },
        this);
    return result;
}

void CWendralMusicManager::Pause(bool pause)
{
    CQAudioStreamManager* streams = g_audioStreamManager;
    if (streams == nullptr)
        return;
    for (int i = 0; i < 2; ++i) {
        if (pause)
            streams->PauseGroup(MusicGroups(i));
        else
            ResumeStreamGroupFully(streams, MusicGroups(i));
    }
}
