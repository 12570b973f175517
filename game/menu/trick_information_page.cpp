#include "game/menu/trick_information_page.h"

#include "engine/core/audio_stream_manager.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/overlays/list_sources.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/node_kinds.h"
#include "media/video/video.h"
#include "platform/kernel/base/name_hash.h"

#include <cstdio>
#include <cstring>

const char* const kTrickMusicGroupNames[kTrickMusicGroups] = {"bgm", "bgmmenu", "bgmsubmenu", "bgmplaylist1"};

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

void ShowNode(CQWorldNode* node, bool shown)
{
    if (node != nullptr && !node->IsNone())
        node->Show(shown ? 1 : 0, 1);
}

BehaviourStringOverlay* TextOverlay(CQWorldNode* node)
{
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
    return overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId())
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

void PauseMusic(bool pause)
{
    CQAudioStreamManager* streams = g_audioStreamManager;
    if (streams == nullptr)
        return;
    for (const char* group : kTrickMusicGroupNames) {
        if (pause)
            streams->PauseGroup(HashName(group));
        else
            streams->ResumeGroup(HashName(group));
    }
}

const void* VideoOwner()
{
    static const uint32_t hash = HashName(kTrickVideoName);
    return reinterpret_cast<const void*>(uintptr_t(hash));
}

} // namespace

TrickInformationParts TrickInformationPartsFromData(CQEntityClass* data, CQWorldNode* context)
{
    TrickInformationParts parts;
    if (data == nullptr || !data->IsKindOf(HashName(kTrickInfoDataClass)))
        return parts;
    const auto named = [&](const char* field) { return ResolveFrameworkNodeField(data, HashName(field), context); };
    using korvex::framework::menu::AsSingleIndexItem;
    parts.list = AsSingleIndexItem(korvex::framework::menu::NodeMenuItem(named(kTrickInfoListField)));
    parts.description = named(kTrickInfoDescriptionField);
    parts.points = named(kTrickInfoPointsField);
    parts.picture = named(kTrickInfoPictureField);
    parts.video = named(kTrickInfoVideoField);
    return parts;
}

CWendral_MenuPage_TrickInformation::~CWendral_MenuPage_TrickInformation()
{
    DeleteFromFrameworkHeap(listSource_);
}

uint32_t CWendral_MenuPage_TrickInformation::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_TrickInformation::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void CWendral_MenuPage_TrickInformation::Init(MenuSystem* system, CActionListRunner* listRunner,
                                              CMessageBroadcaster* source, CQWorldNode* commonItems, int32_t heapId)
{
    if (!partsGiven_)
        parts_ = TrickInformationPartsFromData(Data(), node);
    table_ = parts_.table != nullptr ? parts_.table : FindTrickParameterTable();
    if (listSource_ == nullptr)
        listSource_ = NewInFrameworkHeap<StringListSource>(heapId, heapId);
    ShowNode(parts_.video, false);
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
}

void CWendral_MenuPage_TrickInformation::Shutdown()
{
    // The list item must not read the page's source once the page has stopped.
    if (listSource_ != nullptr && parts_.list != nullptr && parts_.list->Source().strings == listSource_)
        parts_.list->SetSource(korvex::framework::menu::MenuIndexSource{});
    MenuPage::Shutdown();
}

void CWendral_MenuPage_TrickInformation::FillList()
{
    if (listSource_ == nullptr)
        return;
    listSource_->Clear();
    const uint32_t rows = table_ != nullptr && table_->instances != nullptr ? table_->count : 0;
    listSource_->Reserve(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        TrickTableRow row;
        ReadTrickTableRow(table_, int32_t(r), &row);
        listSource_->AddString(row.nameId, row.nameTable);
    }
    if (parts_.list == nullptr)
        return;
    if (parts_.list->Source().strings == listSource_)
        parts_.list->OnSourceChanged();
    else
        parts_.list->SetSource(korvex::framework::menu::MenuIndexSource{listSource_, nullptr});
    if (auto* model = parts_.list->Model())
        if (model->count != listSource_->Count())
            model->SetCount(listSource_->Count());
    parts_.list->SetIndex(0);
    SetHighlightedItem(parts_.list, nullptr, 0);
}

void CWendral_MenuPage_TrickInformation::Enter(int flags)
{
    PauseMusic(true);
    FillList();
    Refresh();
    MenuPage::Enter(flags);
}

void CWendral_MenuPage_TrickInformation::OnSectorUpdate()
{
    if (state != kStateCurrent)
        return;
    running_ += timedelta;
    Refresh();
}

void CWendral_MenuPage_TrickInformation::Refresh()
{
    const int32_t index = parts_.list != nullptr ? int32_t(parts_.list->GetIndex()) : 0;
    TrickTableRow row;
    if (!ReadTrickTableRow(table_, index, &row))
        return;
    if (BehaviourStringOverlay* description = TextOverlay(parts_.description)) {
        const auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(row.descriptionTable));
        const char16_t* text = table != nullptr ? table->FindString(row.descriptionId, 0) : nullptr;
        description->SetText(text != nullptr ? text : u"");
    }
    if (row.video[0] != 0) {
        const bool other = std::strcmp(row.video, playing_) != 0;
        if (other && bdVideoCountActive() > 0) {
            // The new video opens in the next frame, once the layer has let this one go.
            bdVideoCloseAll();
            return;
        }
        if (other) {
            std::snprintf(playing_, sizeof playing_, "%s", row.video);
            bdVideoOpen(VideoOwner(), playing_, kTrickVideoFlags, nullptr, 0, kTrickVideoVolume, 0, 0, nullptr);
        }
        ShowNode(parts_.video, true);
        ShowNode(parts_.picture, false);
    } else {
        BehaviourOverlay* picture = korvex::overlay::NodeOverlay(parts_.picture);
        if (picture != nullptr && picture->IsA(BehaviourTextureOverlay::GetTypeId()))
            static_cast<BehaviourTextureOverlay*>(picture)->SetTexture(row.picture);
        ShowNode(parts_.video, false);
        ShowNode(parts_.picture, true);
        playing_[0] = 0;
    }
    if (BehaviourStringOverlay* points = TextOverlay(parts_.points)) {
        char16_t text[16];
        char narrow[16];
        std::snprintf(narrow, sizeof narrow, "%d", int(row.points));
        size_t n = 0;
        for (; narrow[n] != 0; ++n)
            text[n] = char16_t(narrow[n]);
        text[n] = 0;
        points->SetText(text);
    }
}

int CWendral_MenuPage_TrickInformation::HandleInput(CUser* controller, int32_t input, float value)
{
    if (input == kTrickInputVertical) {
        ShowNode(parts_.video, false);
        if (BehaviourOverlay* video = korvex::overlay::NodeOverlay(parts_.video))
            video->AlterAlpha(0.0f, kTrickVideoFadeAlpha, kTrickVideoFadeSeconds, 0.0f, 0, 0, 0);
        bdVideoCloseAll();
        // The closed video is no longer playing: the row's video opens again at the refresh.
        playing_[0] = 0;
    }
    running_ = 0.0f;
    return MenuPage::HandleInput(controller, input, value);
}

void CWendral_MenuPage_TrickInformation::Exit(int flags)
{
    MenuPage::Exit(flags);
    if (bdVideoCountActive() > 0)
        bdVideoCloseAll();
    ShowNode(parts_.video, false);
    ShowNode(parts_.picture, false);
    PauseMusic(false);
}
