#include "framework/lobbies/latency_display.h"

#include "engine/designer/entity_class.h"
#include "engine/online/state/online_state.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_fields.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourTextureOverlay;

constexpr int kLinear = 0;
constexpr float kAtOnce = 0.0f;
constexpr int32_t kConnectionTable = 0;
// A damaged tree never holds the walk over the children longer than this.
constexpr int kChildLimit = 4096;

// The overlay of the first child of the node that takes a texture.
BehaviourTextureOverlay* FirstTextureChild(CQWorldNode* node)
{
    if (node == nullptr)
        return nullptr;
    CQWorldNode* first = node->FirstChild().Resolve();
    int budget = kChildLimit;
    for (CQWorldNode* at = first; at != nullptr && budget-- > 0;) {
        BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(at);
        if (overlay != nullptr && overlay->AcceptsKind(korvex::overlay::kOverlayKindTexture))
            return static_cast<BehaviourTextureOverlay*>(overlay);
        at = at->NextSibling().Resolve();
        if (at == first)
            break;
    }
    return nullptr;
}

} // namespace

MenuComponent_LatencyDisplay::MenuComponent_LatencyDisplay(CQWorldNode* owner) : MenuComponent(owner) {}

MenuComponent_LatencyDisplay::~MenuComponent_LatencyDisplay()
{
    picture_ = nullptr;
    user_ = nullptr;
}

uint32_t MenuComponent_LatencyDisplay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_LatencyDisplay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent::IsA(typeId);
}

void MenuComponent_LatencyDisplay::Init(MenuSystem* system, CActionListRunner* listRunner,
                                        CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent::Init(system, listRunner, source, heapId);
    ReadData();
    picture_ = FirstTextureChild(node);
    if (picture_ == nullptr)
        return;
    picture_->SetTexture(pictures_[kNoValue]);
    picture_->AlterToAlpha(0.0f, kAtOnce, kLinear, 0);
    target_ = 0.0f;
}

CQResource* MenuComponent_LatencyDisplay::AssetPicture(uint32_t key) const
{
    CQEntityClass* data = Data();
    if (data == nullptr || !data->IsKindOf(kLatencyDisplayClass))
        return nullptr;
    const uint8_t* field = FindFrameworkField(data, key);
    if (field == nullptr)
        return nullptr;
    AssetValue asset;
    std::memcpy(&asset, field, sizeof asset);
    return asset.handle != nullptr && !asset.handle->IsMissing() ? asset.handle : nullptr;
}

CQResource* MenuComponent_LatencyDisplay::PictureFor(uint16_t latency) const
{
    if (latency == 0)
        return pictures_[kNoValue];
    if (latency < goodLimit_)
        return pictures_[kGood];
    if (latency < mediumLimit_)
        return pictures_[kMedium];
    return pictures_[kPoor];
}

void MenuComponent_LatencyDisplay::ReadData()
{
    CQEntityClass* data = Data();
    const bool ours = data != nullptr && data->IsKindOf(kLatencyDisplayClass);
    goodLimit_ = ours ? FrameworkFieldOr<uint16_t>(data, kLatencyGoodLimitKey, kDefaultGoodLimit) : kDefaultGoodLimit;
    mediumLimit_ =
        ours ? FrameworkFieldOr<uint16_t>(data, kLatencyMediumLimitKey, kDefaultMediumLimit) : kDefaultMediumLimit;
    const uint32_t keys[kPictures] = {kLatencyNoValuePictureKey, kLatencyGoodPictureKey, kLatencyMediumPictureKey,
                                      kLatencyPoorPictureKey};
    for (uint32_t p = 0; p < kPictures; ++p)
        pictures_[p] = AssetPicture(keys[p]);
}

void MenuComponent_LatencyDisplay::SetUser(CUser* user)
{
    if (picture_ == nullptr)
        return;
    user_ = user;
    if (user == nullptr) {
        FadeTo(0.0f);
        return;
    }
    picture_->SetTexture(pictures_[kMedium]);
    FadeTo(kShownAlpha);
}

void MenuComponent_LatencyDisplay::FadeTo(float alpha)
{
    picture_->AlterToAlpha(alpha, kFadeSeconds, kLinear, 0);
    target_ = alpha;
}

void MenuComponent_LatencyDisplay::ShowLatency(uint16_t latency)
{
    if (picture_ == nullptr)
        return;
    // A fade starts only when what is shown changes: started again every update it would
    // never leave its first frame, and the picture would never show.
    CQResource* shown = PictureFor(latency);
    if (shown == nullptr) {
        if (target_ != 0.0f)
            FadeTo(0.0f);
        return;
    }
    if (target_ != kShownAlpha)
        FadeTo(kShownAlpha);
    if (static_cast<CQResource*>(picture_->texture) != shown)
        picture_->SetTexture(shown);
}

const OnlineUserRecord* MenuComponent_LatencyDisplay::ConnectionRecord(const CUser* user)
{
    if (user == nullptr || user->sessionRecord == nullptr || user->sessionId < 0 ||
        user->sessionId >= kOnlineUserRecords)
        return nullptr;
    return GetOnlineLayerPort().GetUserRecord(user->sessionId, kConnectionTable);
}

uint16_t MenuComponent_LatencyDisplay::LatencyOf(const OnlineUserRecord& record)
{
    return record.latency > 0xffffu ? uint16_t(0xffffu) : uint16_t(record.latency);
}

void MenuComponent_LatencyDisplay::OnSectorUpdate()
{
    if (user_ == nullptr)
        return;
    if (const OnlineUserRecord* record = ConnectionRecord(user_))
        ShowLatency(LatencyOf(*record));
}

} // namespace korvex::framework::menu
