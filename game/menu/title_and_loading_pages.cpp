#include "game/menu/title_and_loading_pages.h"

#include "display/materials/material_instance.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/animated_instances.h"
#include "engine/core/frame_loop.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/transitions/transition.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "game/menu/solo_progress.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_save_block.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

constexpr int32_t kMaterialSetRoom = 64;

void ShowNode(CQWorldNode* node, bool shown)
{
    if (node != nullptr && !node->IsNone())
        node->Show(shown ? 1 : 0, 1);
}

// The overlay of the first child of `parent` that has one.
BehaviourOverlay* FirstOverlayUnder(CQWorldNode* parent)
{
    if (parent == nullptr || parent->IsNone())
        return nullptr;
    CQWorldNode* first = parent->FirstChild().Resolve();
    for (CQWorldNode* at = first; at != nullptr;) {
        if (BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(at))
            return overlay;
        at = at->NextSibling().Resolve();
        if (at == nullptr || at->Handle() == first->Handle())
            break;
    }
    return nullptr;
}

// The sibling two steps along the node's ring; null when the ring is shorter.
CQWorldNode* SecondSibling(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    CQWorldNode* next = node->NextSibling().Resolve();
    if (next == nullptr || next->Handle() == node->Handle())
        return nullptr;
    CQWorldNode* second = next->NextSibling().Resolve();
    if (second == nullptr || second->Handle() == node->Handle())
        return nullptr;
    return second;
}

const char16_t* TableString(const AssetAttributeValue& text)
{
    const auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(text.assetHash));
    return table != nullptr ? table->FindString(text.attributeHash, 0) : nullptr;
}

void SetOverlayText(BehaviourOverlay* overlay, const char16_t* text)
{
    if (overlay == nullptr || !overlay->IsA(BehaviourStringOverlay::GetTypeId()))
        return;
    static_cast<BehaviourStringOverlay*>(overlay)->SetText(text != nullptr ? text : u"");
}

CQActorInstance* PanelModel(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    auto* prop = static_cast<PropBehaviourBase*>(node->GetBehaviour(kBehaviourKindProp));
    return prop != nullptr ? prop->model : nullptr;
}

} // namespace

CWendral_MenuPage_TransitionLoading::CWendral_MenuPage_TransitionLoading(CQWorldNode* owner)
    : MenuPage_TransitionPage(owner)
{
}

CWendral_MenuPage_TransitionLoading::~CWendral_MenuPage_TransitionLoading()
{
    LeaveLoading();
}

void CWendral_MenuPage_TransitionLoading::RegisterEventListener()
{
    MenuPage_TransitionPage::RegisterEventListener();
    modeText_ = FirstOverlayUnder(node);
    statusText_ = FirstOverlayUnder(SecondSibling(node));
    if (listener == nullptr || joined_)
        return;
    listener->AddHandler(TransitionCoveredMessage::TypeId(), &OnDisplayed, this);
    listener->AddHandler(ModeChangeFinishedMessage::TypeId(), &OnLoadFinished, this);
    AddFrameworkEventListener(EventSourceModeChanges, listener, 0);
    joined_ = true;
}

void CWendral_MenuPage_TransitionLoading::LeaveLoading()
{
    if (joined_ && listener != nullptr)
        RemoveFrameworkEventListener(EventSourceModeChanges, listener);
    joined_ = false;
}

void CWendral_MenuPage_TransitionLoading::Shutdown()
{
    // The transition page deletes the listener, which must not stay on the changes' source.
    LeaveLoading();
    MenuPage_TransitionPage::Shutdown();
}

void CWendral_MenuPage_TransitionLoading::OnDisplayed(const Delegate* message, void* context)
{
    static_cast<CWendral_MenuPage_TransitionLoading*>(context)->Displayed(
        static_cast<const TransitionCoveredMessage*>(message)->transition);
}

void CWendral_MenuPage_TransitionLoading::OnLoadFinished(const Delegate*, void* context)
{
    static_cast<CWendral_MenuPage_TransitionLoading*>(context)->LoadFinished();
}

void CWendral_MenuPage_TransitionLoading::Displayed(const korvex::framework::transition::CTransition* transition)
{
    bkMessage("Wendral Transition : TransitionDisplayedMessage\n");
    if (transition == nullptr || uint32_t(transition->GetPageId()) != pageId)
        return;
    active_ = true;
    SetOverlayText(statusText_, TableString(parts_.loadingText));
    elapsed_ = 0.0f;
    exited_ = false;
    PostGameEvent("OnAudioStreamStopAll", nullptr, nullptr);

    showing_ = ModeInfoPending != 0;
    int32_t index = PendingModeInfo;
    const int32_t slot = FirstActiveLocalUser(UserManager::GetLocalUsers(GetUserSystem()));
    ModeInfoPending = 0;
    PendingModeInfo = kNoModeInfo;
    if (index < 0 || index > kNoModeInfo) {
        bkMessage("CWendral_MenuPage_TransitionLoading: mode information %d outside 0-%d, none shown\n", int(index),
                  int(kNoModeInfo));
        index = kNoModeInfo;
    }

    minimum_ = 0.0f;
    if (showing_ && index != kNoModeInfo) {
        GameSaveBlock* save = GameSaveSlot(slot);
        const size_t word = kSaveModeInfoOffset + size_t(index) * 4;
        if (save != nullptr && save->Word(word) == 0) {
            minimum_ = kModeInfoFirstShowSeconds;
            save->SetWord(word, 1);
        }
        waiting_ = true;
    } else {
        waiting_ = false;
        showing_ = false;
    }

    loaded_ = false;
    SetOverlayText(modeText_, nullptr);
    picture_ = nullptr;
    if (index != kNoModeInfo && parts_.modeInfoRows != nullptr) {
        const int32_t rows = parts_.modeInfoRowCount < kModeInfoRowsSearched ? parts_.modeInfoRowCount
                                                                              : kModeInfoRowsSearched;
        for (int32_t r = 0; r < rows; ++r) {
            const ModeInfoRow& row = parts_.modeInfoRows[r];
            if (row.modeIndex != index)
                continue;
            picture_ = row.picture;
            if (showing_)
                SetOverlayText(modeText_, TableString(row.text));
            break;
        }
    }

    ShowNode(parts_.panelOverlays[0], true);
    ShowNode(parts_.panelOverlays[1], true);
    if (!showing_) {
        ShowNode(parts_.panelNode, false);
        ShowNode(parts_.infoOverlay, false);
        return;
    }
    ShowModePanel();
}

void CWendral_MenuPage_TransitionLoading::ShowModePanel()
{
    ShowNode(parts_.panelNode, true);
    CQActorInstance* model = PanelModel(parts_.panelNode);
    if (model != nullptr && (model->options & kOptAnimated) != 0 && model->kind == kInstanceKindAnimTree &&
        (model->options & kOptAnimGraph) == 0) {
        auto* driven = static_cast<CQAnimTreeActorInstance*>(model);
        driven->StopAnimations();
        driven->QueueAnim(parts_.panelAnimation.attributeHash, 0, 0, kDefaultBlendTime, 1.0f, 0.0f, nullptr);
    }
    ShowNode(parts_.infoOverlay, true);
    if (model == nullptr)
        return;
    if (panelMaterial_ == nullptr) {
        void* materials[kMaterialSetRoom] = {};
        const int count = model->CollectMaterials(materials, kMaterialSetRoom, 0);
        if (count > kPanelPictureMaterial)
            panelMaterial_ = bdFindMaterialInstance(static_cast<const bdMaterial*>(materials[kPanelPictureMaterial]),
                                                    static_cast<bdMaterialInstanceList*>(model->materialInstances));
    }
    const auto* texture = dynamic_cast<const CQTextureResource*>(picture_);
    if (panelMaterial_ == nullptr || panelMaterial_->textures == nullptr)
        return;
    panelMaterial_->textures[0] = reinterpret_cast<uintptr_t>(texture != nullptr ? texture->texture : nullptr);
    bdBindMaterialPassTextures(panelMaterial_, 0);
}

void CWendral_MenuPage_TransitionLoading::Leave()
{
    exited_ = true;
    ShowNode(parts_.panelNode, false);
    active_ = false;
    SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
}

void CWendral_MenuPage_TransitionLoading::LoadFinished()
{
    bkMessage("Wendral Transition : load finished\n");
    if (!active_)
        return;
    loaded_ = true;
    if (!showing_)
        Leave();
}

void CWendral_MenuPage_TransitionLoading::OnSectorUpdate()
{
    MenuPage_TransitionPage::OnSectorUpdate();
    if (!active_)
        return;
    elapsed_ += timedelta;
    if (elapsed_ > minimum_)
        waiting_ = false;
    if (loaded_ && !waiting_ && showing_) {
        ShowNode(parts_.panelOverlays[0], false);
        ShowNode(parts_.panelOverlays[1], false);
        SetOverlayText(statusText_, TableString(parts_.continueText));
    }
}

int CWendral_MenuPage_TransitionLoading::HandleInput(CUser* controller, int32_t input, float value)
{
    if (exited_ || waiting_ || !loaded_ || input != kLoadingInputAccept)
        return MenuPage::HandleInput(controller, input, value);
    bkMessage("Wendral Transition : exit\n");
    Leave();
    return 1;
}
