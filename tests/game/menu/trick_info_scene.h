#pragma once
// The trick information page in a menu scene with a table of "TricksParameters DataTable" rows
// bound to their class record, the real video layer with players that record what they are
// asked, and the audio-stream manager's four music groups; for the page's tests and
// fuzz_worlds' menu-worlds case.

#include "game/menu/trick_information_page.h"

#include "info_page_scene.h"

#include "engine/core/audio_stream_manager.h"
#include "engine/registry/property_ref.h"
#include "framework/base/alloc_table.h"
#include "engine/registry/property_types.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/overlays/list_sources.h"
#include "media/video/video.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace info_pages_tests {

using korvex::framework::menu::MenuItem_SingleIndexItem;
using test_support::MenuScene;

// ---- the video players: the layer is real, the players write down their opens and closes ----

struct TrickVideoLog {
    std::vector<std::string> calls;
    uint32_t lastFlags = 0;
    int lastVolume = 0;
    const void* lastOwner = nullptr;
};
inline TrickVideoLog* g_trickVideos = nullptr;
inline int g_trickPlayer = 0;

inline int TrickBinkLoad()
{
    return 1;
}
inline int TrickBinkOpen(bdVideoInstance* instance)
{
    g_trickVideos->calls.push_back(std::string("open ") + instance->fileName);
    g_trickVideos->lastFlags = instance->flags;
    g_trickVideos->lastVolume = instance->volume;
    g_trickVideos->lastOwner = instance->owner;
    instance->playerKind = kVideoPlayerBink;
    instance->player = &g_trickPlayer;
    instance->state = kVideoStatePlaying;
    return 1;
}
inline int TrickBinkUpdate(bdVideoInstance*)
{
    return 1;
}
inline int32_t TrickBinkPause(bdVideoInstance*, int pause)
{
    return pause ? kVideoStatePaused : kVideoStatePlaying;
}
inline bdTexture* TrickBinkTexture(bdVideoInstance*)
{
    return nullptr;
}
inline void TrickBinkClose(bdVideoInstance* instance)
{
    g_trickVideos->calls.push_back(std::string("close ") + instance->fileName);
    std::memset(static_cast<void*>(instance), 0, sizeof *instance);
}
inline int TrickPlay(const char*, uint32_t, bdVideoCallback, uintptr_t, int, int, bdSubtitlePlayer*)
{
    return kVideoPlayFailed;
}

inline constexpr bdVideoPlayers kTrickPlayers = {TrickBinkLoad,  TrickBinkOpen,  TrickBinkUpdate, TrickBinkPause,
                                          TrickBinkTexture, TrickBinkClose, TrickPlay,      nullptr,
                                          nullptr,        nullptr,        nullptr,         nullptr,
                                          TrickPlay};

// ---- the rows ----

struct TrickRowRecipe {
    int32_t id;
    int16_t points;
    std::string video;  // at most 32 characters; 32 fills the field without a terminator
};

inline std::vector<uint8_t> TrickRowClass()
{
    test_support::RefdWriter row(HashName("TricksParameters DataTable"), 0);
    row.Field(HashName(kTrickRowIdField), kPropEnum)
        .Field(HashName(kTrickRowPointsField), kPropInt16)
        .Field(HashName(kTrickRowGaugeField), kPropFloat)
        .Field(HashName(kTrickRowPictureField), kPropAsset)
        .Field(HashName(kTrickRowNameField), kPropAssetAttribute)
        .Field(HashName(kTrickRowDescriptionField), kPropAssetAttribute)
        .Field(HashName("m_String0"), kPropString, kTrickRowStringLength)
        .Field(HashName("m_String1"), kPropString, kTrickRowStringLength)
        .Field(HashName(kTrickRowVideoField), kPropString, kTrickRowStringLength);
    return row.Build();
}

// A field's place in the row, by its key.
inline uint8_t* TrickRowField(CQEntityClass* row, const char* field)
{
    PropertyRef ref = PropertyRef::Init();
    EXPECT_NE(row->FindProperty(HashName(field), &ref), 0) << field;
    return static_cast<uint8_t*>(ref.address);
}

// Strings: trick r's name is id 200 + r, its description 300 + r.
inline std::vector<test_support::StoredStringEntry> TrickStrings(int32_t rows)
{
    std::vector<test_support::StoredStringEntry> entries;
    for (int32_t r = 0; r < rows; ++r) {
        entries.push_back({uint32_t(200 + r), u"Trick " + std::u16string(1, char16_t(u'0' + r)), "name", {}});
        entries.push_back({uint32_t(300 + r), u"About " + std::u16string(1, char16_t(u'0' + r)), "about", {}});
    }
    return entries;
}

class TrickScene : public InfoPageScene {
public:
    explicit TrickScene(const std::vector<TrickRowRecipe>& recipes)
        : strings(TrickStrings(int32_t(recipes.size()))), rowClass_(TrickRowClass(), HashName("trick rows"))
    {
        test_support::EnsureMemorySystem();
        g_trickVideos = &videos;
        previousPlayers_ = bdVideoSetPlayers(&kTrickPlayers);
        savedCount_ = bdVideoMaxInstances();
        bdVideoSetMaxInstances(2);
        started_ = bdVideoRunning() == 0 && bdVideoInit() == 1;
        savedStreams_ = g_audioStreamManager;
        streams_ = std::make_unique<CQAudioStreamManager>();
        g_audioStreamManager = streams_.get();
        for (const char* group : kTrickMusicGroupNames)
            streams_->PushStreamGroup(group, 0.0f, 0, 0);

        rowDescriptor_.factory = &CreateEntityClassOf<CQEntityClass>;
        // The instance takes its size from the class record it is bound to.
        rowDescriptor_.size = 0;
        rowDescriptor_.alignment = 8;
        rowDescriptor_.className = "TricksParameters DataTable";
        for (size_t r = 0; r < recipes.size(); ++r) {
            CQEntityClass* row = rowClass_.NewInstance(rowDescriptor_);
            rows_.push_back(row);
            std::memcpy(TrickRowField(row, kTrickRowIdField), &recipes[r].id, 4);
            std::memcpy(TrickRowField(row, kTrickRowPointsField), &recipes[r].points, 2);
            pictures.push_back(Picture("trick picture " + std::to_string(r)));
            const AssetValue picture{0, pictures.back(), 0};
            std::memcpy(TrickRowField(row, kTrickRowPictureField), &picture, sizeof picture);
            const AssetAttributeValue name{kInfoTable, uint32_t(200 + r)}, about{kInfoTable, uint32_t(300 + r)};
            std::memcpy(TrickRowField(row, kTrickRowNameField), &name, sizeof name);
            std::memcpy(TrickRowField(row, kTrickRowDescriptionField), &about, sizeof about);
            std::memcpy(TrickRowField(row, kTrickRowVideoField), recipes[r].video.data(),
                        std::min<size_t>(recipes[r].video.size(), kTrickRowStringLength));
            // The field after the video name is the row's end: a name filling its field runs
            // into what lies beyond, which must not be read.
        }
        table_.instances = rows_.data();
        table_.count = uint32_t(rows_.size());

        pageNode = PageNode("Tricks", kTrickInfoDataClass, 31);
        CQEntityClass* data = pageNode->EntityInstance();
        CQWorldNode* listNode = menus.Node(pageNode, "List", 0.0f, 0.0f, "Framework_MenuItem_SingleIndexItem");
        list = new MenuItem_SingleIndexItem(listNode);
        MenuScene::PlaceItem(list, 0.0f, 0.0f, 100.0f, 40.0f);
        description = Text(pageNode, "Description");
        points = Text(pageNode, "Points");
        picture = Texture(pageNode, "Picture");
        video = Texture(pageNode, "Video");
        MenuScene::SetNode(data, HashName(kTrickInfoListField), listNode);
        MenuScene::SetNode(data, HashName(kTrickInfoDescriptionField), description);
        MenuScene::SetNode(data, HashName(kTrickInfoPointsField), points);
        MenuScene::SetNode(data, HashName(kTrickInfoPictureField), picture);
        MenuScene::SetNode(data, HashName(kTrickInfoVideoField), video);
        TrickInformationParts parts = TrickInformationPartsFromData(data, pageNode);
        EXPECT_EQ(parts.list, list);
        EXPECT_EQ(parts.video, video);
        parts.table = &table_;
        page = new CWendral_MenuPage_TrickInformation(pageNode);
        pageNode->AddBehaviour(page);
        page->SetParts(parts);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &menus.runner, &menus.eventSource, nullptr, kFrameworkAllocMainMenu);
    }
    ~TrickScene()
    {
        page->Shutdown();
        table_.instances = nullptr;
        table_.count = 0;
        for (CQEntityClass* row : rows_)
            row->Release();
        g_audioStreamManager = savedStreams_;
        streams_.reset();
        if (started_) {
            bdVideoCloseAll();
            bdVideoShutdown();
        }
        bdVideoSetMaxInstances(savedCount_);
        bdVideoSetPlayers(previousPlayers_ == &bdVideoLinkedPlayers() ? nullptr : previousPlayers_);
        g_trickVideos = nullptr;
    }
    // A frame of the current page.
    void Frame()
    {
        timedelta = 1.0f / 60.0f;
        page->SetState(korvex::framework::menu::MenuPage::kStateCurrent);
        page->OnSectorUpdate();
    }
    int32_t Paused(const char* group) const
    {
        const CQAudioStreamGroup* found = streams_->FindGroup(HashName(group));
        return found != nullptr ? found->pauseCount : -1;
    }
    CQAudioStreamManager* Streams() const { return streams_.get(); }
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls = videos.calls;
        videos.calls.clear();
        return calls;
    }

    InfoStrings strings;
    TrickVideoLog videos;
    std::vector<CQTextureResource*> pictures;
    CQWorldNode* pageNode = nullptr;
    MenuItem_SingleIndexItem* list = nullptr;
    CQWorldNode* description = nullptr;
    CQWorldNode* points = nullptr;
    CQWorldNode* picture = nullptr;
    CQWorldNode* video = nullptr;
    CWendral_MenuPage_TrickInformation* page = nullptr;
    bool started_ = false;

private:
    test_support::TestEntityClassResource rowClass_;
    TypeDescriptor rowDescriptor_{};
    std::vector<CQEntityClass*> rows_;
    CQEntityClassList table_;
    const bdVideoPlayers* previousPlayers_ = nullptr;
    int savedCount_ = 0;
    CQAudioStreamManager* savedStreams_ = nullptr;
    std::unique_ptr<CQAudioStreamManager> streams_;
};

// Rows as outside input drawn from the generator: names that fill their field, empty ones,
// any id and points, list indexes past the table. "" when the page read no more than a field
// holds, played at most one video, opened only the names the rows hold, and left the music as
// it found it.
inline std::string RunTrickRowsCase(std::mt19937& random)
{
    std::vector<TrickRowRecipe> recipes;
    const int rows = int(random() % 6);
    for (int r = 0; r < rows; ++r) {
        TrickRowRecipe recipe{int32_t(random()), int16_t(random()), ""};
        const int length = int(random() % 4) == 0 ? kTrickRowStringLength : int(random() % kTrickRowStringLength);
        for (int c = 0; c < length; ++c)
            recipe.video += char('a' + random() % 26);
        recipes.push_back(recipe);
    }
    TrickScene s(recipes);
    s.page->Enter(0);
    for (int step = 0; step < 40; ++step) {
        switch (random() % 3) {
        case 0:
            s.list->SetIndex(uint32_t(random() % 8));
            break;
        case 1:
            s.page->HandleInput(nullptr, int32_t(random() % 12), float(int(random() % 3) - 1));
            break;
        default:
            break;
        }
        s.Frame();
        if (std::strlen(s.page->PlayingVideo()) > size_t(kTrickRowStringLength))
            return "step " + std::to_string(step) + ": a video name past its field";
        if (bdVideoCountActive() > 1)
            return "step " + std::to_string(step) + ": " + std::to_string(bdVideoCountActive()) + " videos at once";
    }
    for (const std::string& call : s.Calls()) {
        const std::string name = call.substr(call.find(' ') + 1);
        bool held = false;
        for (const TrickRowRecipe& recipe : recipes)
            held = held || recipe.video == name;
        if (!held)
            return "the page opened a name no row holds: " + call;
    }
    s.page->Exit(0);
    if (s.Paused("bgm") != 0)
        return "the music stays paused after the page";
    return "";
}

} // namespace info_pages_tests
