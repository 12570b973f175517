// The trick information page in a menu scene with a table of "TricksParameters DataTable" rows
// bound to their class record (read by field key), the real video layer with players that
// record what they are asked, and the audio-stream manager's four music groups: the list filled
// from the rows' names, the description, points and picture of a row, the video opened as
// "trickvideo" with flags 512 and volume 255, a switch between videos over two frames, a row
// without a video showing its picture, the music paused on Enter and resumed on Exit with the
// pauses of others kept, and a video name that fills its field read bounded and terminated.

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
namespace {

using korvex::framework::menu::MenuItem_SingleIndexItem;
using test_support::MenuScene;

// ---- the video players: the layer is real, the players write down their opens and closes ----

struct TrickVideoLog {
    std::vector<std::string> calls;
    uint32_t lastFlags = 0;
    int lastVolume = 0;
    const void* lastOwner = nullptr;
};
TrickVideoLog* g_trickVideos = nullptr;
int g_trickPlayer = 0;

int TrickBinkLoad()
{
    return 1;
}
int TrickBinkOpen(bdVideoInstance* instance)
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
int TrickBinkUpdate(bdVideoInstance*)
{
    return 1;
}
int32_t TrickBinkPause(bdVideoInstance*, int pause)
{
    return pause ? kVideoStatePaused : kVideoStatePlaying;
}
bdTexture* TrickBinkTexture(bdVideoInstance*)
{
    return nullptr;
}
void TrickBinkClose(bdVideoInstance* instance)
{
    g_trickVideos->calls.push_back(std::string("close ") + instance->fileName);
    std::memset(static_cast<void*>(instance), 0, sizeof *instance);
}
int TrickPlay(const char*, uint32_t, bdVideoCallback, uintptr_t, int, int, bdSubtitlePlayer*)
{
    return kVideoPlayFailed;
}

constexpr bdVideoPlayers kTrickPlayers = {TrickBinkLoad,  TrickBinkOpen,  TrickBinkUpdate, TrickBinkPause,
                                          TrickBinkTexture, TrickBinkClose, TrickPlay,      nullptr,
                                          nullptr,        nullptr,        nullptr,         nullptr,
                                          TrickPlay};

// ---- the rows ----

struct TrickRowRecipe {
    int32_t id;
    int16_t points;
    std::string video;  // at most 32 characters; 32 fills the field without a terminator
};

std::vector<uint8_t> TrickRowClass()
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
uint8_t* TrickRowField(CQEntityClass* row, const char* field)
{
    PropertyRef ref = PropertyRef::Init();
    EXPECT_NE(row->FindProperty(HashName(field), &ref), 0) << field;
    return static_cast<uint8_t*>(ref.address);
}

// Strings: trick r's name is id 200 + r, its description 300 + r.
std::vector<test_support::StoredStringEntry> TrickStrings(int32_t rows)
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

const std::vector<TrickRowRecipe> kThreeTricks = {{4, 150, "wendral.bik"}, {7, 320, ""}, {9, 45, "bounce.bik"}};

TEST(TrickInformationPage, EnterFillsTheListAndShowsTheFirstTricksVideoPointsAndDescription)
{
    TrickScene s(kThreeTricks);
    ASSERT_TRUE(s.started_);
    EXPECT_FALSE(IsShown(s.video)) << "Init hides the video";
    s.page->Enter(0);
    ASSERT_NE(s.page->ListSource(), nullptr);
    ASSERT_EQ(s.page->ListSource()->Count(), 3u);
    for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(s.page->ListSource()->EntryAt(r).stringId, 200 + r) << r;
        EXPECT_EQ(s.page->ListSource()->EntryAt(r).value, kInfoTable) << r;
    }
    EXPECT_EQ(s.list->Source().strings, s.page->ListSource());
    EXPECT_EQ(s.list->GetIndex(), 0u);
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"open wendral.bik"});
    EXPECT_EQ(s.videos.lastFlags, kTrickVideoFlags);
    EXPECT_EQ(s.videos.lastVolume, kTrickVideoVolume);
    EXPECT_EQ(s.videos.lastOwner, reinterpret_cast<const void*>(uintptr_t(HashName("trickvideo"))));
    EXPECT_STREQ(s.page->PlayingVideo(), "wendral.bik");
    EXPECT_TRUE(IsShown(s.video));
    EXPECT_FALSE(IsShown(s.picture));
    EXPECT_EQ(ShownText(s.points), u"150");
    EXPECT_EQ(ShownText(s.description), u"About 0");
    // The same row in later frames opens nothing more.
    s.Frame();
    s.Frame();
    EXPECT_TRUE(s.Calls().empty());
    EXPECT_EQ(bdVideoCountActive(), 1);
}

TEST(TrickInformationPage, AVideoSwitchClosesInOneFrameAndOpensInTheNext)
{
    TrickScene s(kThreeTricks);
    s.page->Enter(0);
    s.Calls();
    // The list moves without a vertical input (a pointer, a designer list): the page sees it
    // at its refresh.
    s.list->SetIndex(2);
    ASSERT_EQ(s.list->GetIndex(), 2u);
    s.Frame();
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"close wendral.bik"}) << "first frame: the old video goes";
    EXPECT_EQ(bdVideoCountActive(), 0);
    EXPECT_EQ(ShownText(s.points), u"150") << "the frame ends before the points";
    s.Frame();
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"open bounce.bik"}) << "second frame: the new one opens";
    EXPECT_STREQ(s.page->PlayingVideo(), "bounce.bik");
    EXPECT_EQ(ShownText(s.points), u"45");
    EXPECT_EQ(ShownText(s.description), u"About 2");
}

TEST(TrickInformationPage, ATrickWithoutAVideoShowsItsPictureAndForgetsTheVideo)
{
    TrickScene s(kThreeTricks);
    s.page->Enter(0);
    s.list->SetIndex(1);
    s.Frame();
    EXPECT_TRUE(IsShown(s.picture));
    EXPECT_FALSE(IsShown(s.video));
    EXPECT_EQ(ShownPicture(s.picture), s.pictures[1]);
    EXPECT_STREQ(s.page->PlayingVideo(), "");
    EXPECT_EQ(ShownText(s.points), u"320");
    // Back to the first: the video it had is opened again, as the one playing is forgotten
    // (the layer closes nothing it still plays: one instance, under the same owner).
    s.Calls();
    s.list->SetIndex(0);
    s.Frame();
    s.Frame();
    const std::vector<std::string> calls = s.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "open wendral.bik");
    EXPECT_EQ(bdVideoCountActive(), 1);
}

TEST(TrickInformationPage, AVerticalMoveClosesTheVideoAndFadesItsOverlayIn)
{
    TrickScene s(kThreeTricks);
    s.page->Enter(0);
    s.Frame();
    s.Calls();
    s.page->HandleInput(nullptr, 2, 1.0f);
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"close wendral.bik"});
    EXPECT_EQ(s.page->RunningTime(), 0.0f);
    const AnimatedFloat& alpha = korvex::overlay::NodeOverlay(s.video)->channels.channel[kOverlayAlpha];
    ASSERT_NE(alpha.interpolator, kNoInterpolator);
    const FloatInterpolator* fade = GetFloatInterpolator(alpha.interpolator);
    EXPECT_EQ(fade->start, 0.0f);
    EXPECT_EQ(fade->end, 1.0f) << "127 of the colour scale's 127: fully shown";
    EXPECT_EQ(fade->duration, 0.5f);
    // Whichever row the move reached, its video plays by the next frame.
    s.Frame();
    s.Frame();
    TrickInformationRow row;
    ASSERT_TRUE(ReadTrickInformationRow(s.page->Table(), int32_t(s.list->GetIndex()), &row));
    EXPECT_EQ(bdVideoCountActive(), row.video[0] != 0 ? 1 : 0);
}

TEST(TrickInformationPage, MusicIsPausedWhileThePageIsUpAndOtherPausesStay)
{
    TrickScene s(kThreeTricks);
    // Someone else holds "bgm" paused already.
    s.Streams()->PauseGroup(HashName("bgm"));
    s.page->Enter(0);
    EXPECT_EQ(s.Paused("bgm"), 2);
    EXPECT_EQ(s.Paused("bgmmenu"), 1);
    EXPECT_EQ(s.Paused("bgmsubmenu"), 1);
    EXPECT_EQ(s.Paused("bgmplaylist1"), 1);
    s.page->Exit(0);
    EXPECT_EQ(s.Paused("bgm"), 1) << "the other pause stays";
    EXPECT_EQ(s.Paused("bgmmenu"), 0);
    EXPECT_EQ(s.Paused("bgmsubmenu"), 0);
    EXPECT_EQ(s.Paused("bgmplaylist1"), 0);
    EXPECT_EQ(bdVideoCountActive(), 0) << "Exit closes the video";
    EXPECT_FALSE(IsShown(s.video));
    EXPECT_FALSE(IsShown(s.picture));
}

TEST(TrickInformationPage, ThePageReadsItsRowsByKeyAndBoundsTheVideoName)
{
    const std::string full(kTrickRowStringLength, 'v');
    TrickScene s({{12, -7, full}, {13, 0, "x.bik"}});
    TrickInformationRow row;
    ASSERT_TRUE(ReadTrickInformationRow(s.page->Table(), 0, &row));
    EXPECT_EQ(row.id, 12);
    EXPECT_EQ(row.points, -7);
    EXPECT_EQ(row.picture, s.pictures[0]);
    EXPECT_EQ(row.nameTable, kInfoTable);
    EXPECT_EQ(row.nameId, 200u);
    EXPECT_EQ(row.descriptionId, 300u);
    EXPECT_EQ(std::string(row.video), full) << "32 characters, terminated after them";
    EXPECT_FALSE(ReadTrickInformationRow(s.page->Table(), 2, &row));
    EXPECT_FALSE(ReadTrickInformationRow(s.page->Table(), -1, &row));
    EXPECT_FALSE(ReadTrickInformationRow(nullptr, 0, &row));

    // At pointer width 4 the fields lie as the designer tools lay the 136-byte row.
    const PropertyTypeTable types = BuildPropertyTypes(4);
    const uint8_t kinds[] = {kPropEnum,           kPropInt16,          kPropFloat,  kPropAsset, kPropAssetAttribute,
                             kPropAssetAttribute, kPropString,         kPropString, kPropString};
    const uint32_t counts[] = {1, 1, 1, 1, 1, 1, 32, 32, 32};
    const uint32_t expected[] = {0, 4, 8, 12, 24, 32, 40, 72, 104};
    uint32_t at = 0;
    for (size_t f = 0; f < std::size(kinds); ++f) {
        const PropertyType& type = types[kinds[f]];
        at = (at + type.alignment - 1) / type.alignment * type.alignment;
        EXPECT_EQ(at, expected[f]) << f;
        at += type.size * counts[f];
    }
    EXPECT_EQ(at, 136u);
}

TEST(TrickInformationPage, AnEmptyTableFillsAnEmptyListAndOpensNothing)
{
    TrickScene s({});
    s.page->Enter(0);
    s.Frame();
    EXPECT_EQ(s.page->ListSource()->Count(), 0u);
    EXPECT_TRUE(s.Calls().empty());
    s.page->HandleInput(nullptr, 2, -1.0f);
    s.Frame();
    EXPECT_TRUE(s.Calls().empty());
}

} // namespace
} // namespace info_pages_tests

namespace info_pages_tests {
namespace {

// Frames on one trick take nothing from the default heap.
TEST(TrickInformationPage, AFrameOnOneTrickAllocatesNothing)
{
    TrickScene s(kThreeTricks);
    s.page->Enter(0);
    s.Frame();
    test_support::FullHeap full;
    test_support::AllocatorMessageCapture messages;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        for (int i = 0; i < 120; ++i)
            s.Frame();
    }
    EXPECT_EQ(messages.Text(), "");
    EXPECT_EQ(ShownText(s.points), u"150");
}

// Rows as outside input (fixed seeds): names that fill their field, empty ones, any id and
// points, list indexes past the table; the page reads no more than a field holds, shows only
// rows that exist and opens only the names the rows hold.
class TrickRowsFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TrickRowsFuzz, DamagedRowsAndIndexesStayInsideTheTable)
{
    std::mt19937 random(GetParam());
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
        ASSERT_LE(std::strlen(s.page->PlayingVideo()), size_t(kTrickRowStringLength));
        ASSERT_LE(bdVideoCountActive(), 1);
    }
    for (const std::string& call : s.Calls()) {
        const std::string name = call.substr(call.find(' ') + 1);
        bool held = false;
        for (const TrickRowRecipe& recipe : recipes)
            held = held || recipe.video == name;
        EXPECT_TRUE(held) << call;
    }
    s.page->Exit(0);
    EXPECT_EQ(s.Paused("bgm"), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrickRowsFuzz, ::testing::Range(1u, 17u));

} // namespace
} // namespace info_pages_tests
