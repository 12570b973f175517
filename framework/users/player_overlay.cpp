#include "framework/users/player_overlay.h"

#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::overlays {
namespace {

using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

constexpr int kNotifyLoaded = 9;
constexpr uint16_t kPlayerRequests = 0x1;  // OnSectorUpdate every frame
constexpr float kHiddenAlpha = 0.0f;
constexpr float kAtOnce = 0.0f;
// The user record's flag that asks for the name's second form.
constexpr uint8_t kUserSecondNameFlag = 0x04;

CQBehaviour* FirstBehaviourOf(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetBehaviourAt(0) : nullptr;
}

template <class T>
T* OverlayOfClass(CQBehaviour* behaviour)
{
    korvex::overlay::BehaviourOverlay* overlay = korvex::overlay::OverlayOf(behaviour);
    return overlay != nullptr && overlay->IsA(T::GetTypeId()) ? static_cast<T*>(overlay) : nullptr;
}

void AlphaAtOnce(korvex::overlay::BehaviourOverlay* overlay, float alpha)
{
    if (overlay != nullptr)
        overlay->AlterToAlpha(alpha, kAtOnce, 0, 0);
}

} // namespace

CPlayerOverlay::CPlayerOverlay(CQWorldNode* owner) : BehaviourOverlay(owner)
{
    SetCallbackFlags(kPlayerRequests, kPlayerRequests, 0, 0, 0);
}

CPlayerOverlay::~CPlayerOverlay()
{
    if (dispatcher != nullptr)
        RemoveFrameworkEventListener(EventSourceUsers, dispatcher);
    DeleteFromFrameworkHeap(dispatcher);
}

uint32_t CPlayerOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

int CPlayerOverlay::Notify(CQMode_World* world, int stage)
{
    const int result = BehaviourOverlay::Notify(world, stage);
    if (stage != kNotifyLoaded)
        return result;
    CQEntityClass* data = GetEntityInstance(true);
    if (dispatcher == nullptr) {
        const int32_t heap =
            GetFrameworkAllocIndex(FrameworkFieldOr<int32_t>(data, kPlayerHeapKey, kDefaultPlayerHeap));
        dispatcher = NewInFrameworkHeap<CMessageDispatcher>(heap, kDispatcherHandlers, GetFrameworkAllocParams(heap), 0);
        if (dispatcher != nullptr) {
            AddFrameworkEventListener(EventSourceUsers, dispatcher, 0);
            dispatcher->AddHandler(PlayerChangedMessage::TypeId(), &CPlayerOverlay::OnPlayerChanged, this);
        }
    }
    // Any negative index from the world file means no player.
    const int32_t index = FrameworkFieldOr<int32_t>(data, kPlayerIndexKey, 0);
    playerIndex = index >= 0 ? index : kNoPlayer;
    CQWorldNode* context = node != nullptr && !node->IsNone() ? node : nullptr;
    pictureOverlay = OverlayOfClass<BehaviourTextureOverlay>(
        FirstBehaviourOf(ResolveFrameworkNodeField(data, kPlayerPictureKey, context)));
    tagOverlay =
        OverlayOfClass<BehaviourStringOverlay>(FirstBehaviourOf(ResolveFrameworkNodeField(data, kPlayerTagKey, context)));
    AlphaAtOnce(pictureOverlay, kHiddenAlpha);
    AlphaAtOnce(tagOverlay, kHiddenAlpha);
    return result;
}

void CPlayerOverlay::ShowPicture(bdTexture* picture)
{
    if (pictureOverlay == nullptr)
        return;
    pictureOverlay->SetDisplayTexture(picture);
    AlphaAtOnce(pictureOverlay, picture != nullptr ? kShownAlpha : kHiddenAlpha);
}

void CPlayerOverlay::SetProfile(CUser* user, bool secondName)
{
    profile = user != nullptr ? user->profile : nullptr;
    playerFlags = secondName ? uint8_t(playerFlags | kFlagSecondName) : uint8_t(playerFlags & ~kFlagSecondName);
    if (profile != nullptr) {
        if (tagOverlay != nullptr)
            tagOverlay->SetText(profile->GetName(secondName ? 1 : 0));
        AlphaAtOnce(tagOverlay, kShownAlpha);
        ShowPicture(profile->GetPicture(UserProfile::kPictureOrdinary));
        return;
    }
    if (tagOverlay != nullptr)
        tagOverlay->SetText(DefaultPlayerText());
    AlphaAtOnce(tagOverlay, kShownAlpha);
    if (pictureOverlay != nullptr)
        pictureOverlay->SetDisplayTexture(DefaultPlayerPicture());
    AlphaAtOnce(pictureOverlay, kHiddenAlpha);
}

void CPlayerOverlay::RefreshPlayer()
{
    UserList* users = UserManager::GetAllUsers(GetUserSystem());
    // The profiles go with the user system: a profile kept past it would be read after it went.
    if (users == nullptr && profile != nullptr) {
        SetProfile(nullptr, (playerFlags & kFlagSecondName) != 0);
        return;
    }
    if (playerIndex != kNoPlayer && users != nullptr && uint32_t(playerIndex) < users->Count()) {
        CUser* user = (*users)[uint32_t(playerIndex)];
        if (user != nullptr && user->profile != nullptr)
            SetProfile(user, user->HasFlag(kUserSecondNameFlag));
    }
    if (profile == nullptr)
        return;
    ShowPicture(profile->GetPicture(IsPlayerActive() ? UserProfile::kPictureActive : UserProfile::kPictureOrdinary));
}

bool CPlayerOverlay::IsPlayerActive() const
{
    return profile != nullptr && profile->IsSignedIn() && profile->HasHeadset() && profile->IsSpeaking() &&
           (playerFlags & kFlagNeverActive) == 0;
}

void CPlayerOverlay::OnPlayerChanged(const Delegate* message, void* context)
{
    auto* self = static_cast<CPlayerOverlay*>(context);
    CUser* user = static_cast<const PlayerChangedMessage*>(message)->user;
    if (user != nullptr && user->profile != nullptr && user->profile == self->profile)
        self->SetProfile(user, user->HasFlag(kUserSecondNameFlag));
}

CPlayerOverlay* PlayerOverlayOf(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(CPlayerOverlay::GetTypeId()) ? static_cast<CPlayerOverlay*>(behaviour)
                                                                                : nullptr;
}

} // namespace korvex::framework::overlays
