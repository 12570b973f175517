#pragma once
// The HUD benchmark's level of markers, a solo HUD and a gauge, for the benchmark and the frame
// test: the markers' rig with four real players, each with its four markers (rope cut and
// impact flashes, the off-screen marker with its panels and lives text, the triggered marker),
// a make-score mode with its HUD "Hud" (set "HudSet", text "Progress"), and a gauge "Gauge" of
// the players' largest score. A camera looks at an empty corner of the arena, so that every
// off-screen marker places and scales itself each frame. A frame is every marker's update, the
// mode's and its HUD's with player 0's score one higher (the HUD rewrites its text), and a
// score update the gauge recomputes from; the direct frame applies the changes the first frame
// left on the markers' nodes, writes the same text to the same overlay and takes the largest
// of the same scores, with the mode's update.

#include "player_markers_rig.h"
#include "engine/overlays/overlay_set.h"
#include "game/hud/solo_mode_huds.h"
#include "game/modes/game_start.h"
#include "game/modes/solo_modes.h"
#include "game/objects/gauge.h"
#include "platform/kernel/log/events.h"
#include "support/memory_system.h"

#include <algorithm>
#include <string>
#include <vector>

namespace resource_tests {
namespace hud_frame_scene {

using namespace player_markers_rig;
using korvex::overlay::BehaviourOverlaySet;

constexpr int kScenePlayers = 4;
constexpr int32_t kSceneTarget = 1 << 30;
constexpr float kSceneCameraX = 20000.0f;
constexpr float kSceneCameraZ = 1000.0f;
constexpr float kSceneFovH = 90.0f;
constexpr float kSceneFovV = 60.0f;
// The nodes of each player's markers whose place, size and showing a frame may change.
const char* const kSceneMarkerNodes[] = {"Cut", "Impact", "Off", "Lives", "Portrait", "Frame", "Lead"};

class HudFrameScene : public MarkerRig {
public:
    // Loads the level and starts the game; false when a part is missing.
    bool Open()
    {
        Begin();
        return Load();
    }
    void Close()
    {
        bareSubscription_.Release();
        End();
    }
    // The level loaded into a rig already set up (a test's fixture), and its first frame.
    bool Load()
    {
        OpenScene();
        if (HasFatalFailure() || !Ready())
            return false;
        Frame();
        Keep();
        return true;
    }

    void Frame()
    {
        MarkersFrame();
        SoloHudFrame();
        GaugeFrame();
    }
    void MarkersFrame()
    {
        for (CQBehaviour* marker : markers_)
            marker->OnSectorUpdate();
    }
    void SoloHudFrame()
    {
        ++Player()->score;
        mode->OnSectorUpdate();
        hud->OnSectorUpdate();
    }
    void GaugeFrame() { PostGameEvent(kPlayerScoreUpdateEvent, nullptr, &Player()->scoreBlock); }

    // What bounds the two frames above, for the benchmark: the markers' panels' own prop step
    // (the engine's model update every prop takes, which the direct frame leaves out), and a
    // post of the gauge's event shape to a subscriber that does nothing.
    void PanelStepFrame()
    {
        for (CQBehaviourProp* panel : panels_)
            panel->CQBehaviourProp::OnSectorUpdate();
    }
    void BarePostFrame() { PostGameEvent(barePost_, nullptr, &Player()->scoreBlock); }
    // The score update as the player posts it for its other listeners, with the gauge not
    // listening (ListenGauge(false)), then the gauge's change made directly: the direct
    // counterpart of GaugeFrame, with the same event traffic.
    void ScoreUpdateThenDirectGaugeFrame()
    {
        PostGameEvent(kPlayerScoreUpdateEvent, nullptr, &Player()->scoreBlock);
        DirectGaugeFrame();
    }
    // The gauge's subscription to the score update moved to the active (or inactive) list; 1
    // when it moved.
    int ListenGauge(bool listen) { return bkReorderEventClient(gauge->scoreEvent.client, listen ? 1 : 0); }
    // The score update's active clients (the gauge's and any other listener's).
    int ScoreUpdateListeners() const { return bkCountEventClients(kPlayerScoreUpdateEvent.name, 1); }

    void DirectFrame()
    {
        DirectMarkersFrame();
        DirectSoloHudFrame();
        DirectGaugeFrame();
    }
    void DirectMarkersFrame()
    {
        for (const KeptNode& k : kept_) {
            k.transform->SetPositionXYZ(k.position.x, k.position.y, k.position.z);
            k.transform->SetScale(k.scale.x, k.scale.y, k.scale.z);
            if (((k.node->Flags() & kNodeShown) != 0) != k.shown)
                k.node->Show(k.shown ? 1 : 0, 1);
        }
    }
    void DirectSoloHudFrame()
    {
        ++Player()->score;
        mode->OnSectorUpdate();
        char16_t text[kSoloHudTextLength];
        SoloHudCountText(text, kSoloHudTextLength, kSoloHudCountFormat, mode->Progress(), mode->Target());
        hud->Text()->SetText(text);
    }
    void DirectGaugeFrame()
    {
        int32_t largest = 0;
        for (const CWendralPlayer* p : players)
            if (p->active != 0)
                largest = std::max(largest, p->score);
        gauge->value = largest;
    }
    // The blocks the default heap hands out over `frames` frames.
    uint32_t BlocksOfFrames(int frames)
    {
        test_support::ScopedHeap heap(1 << 20, true);
        const uint32_t used = heap.get()->blocksUsed;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            for (int i = 0; i < frames; ++i)
                Frame();
        }
        return heap.get()->blocksUsed - used;
    }
    // How many of the off-screen markers' panels the last frame showed.
    int ShownOffScreenMarkers() const
    {
        int shown = 0;
        for (int p = 0; p < kScenePlayers; ++p)
            shown += NodeShownNamed(std::to_string(p) + "Portrait") ? 1 : 0;
        return shown;
    }
    std::string Shown() const
    {
        std::string shown;
        for (const char16_t* at = hud != nullptr && hud->Text() != nullptr ? hud->Text()->Text() : nullptr;
             at != nullptr && *at != 0; ++at)
            shown += char(*at);
        return shown;
    }

    CWendralPlayer* players[kScenePlayers] = {};
    CGameModeSoloHud* hud = nullptr;
    CWendralGameModeSoloGeneric* mode = nullptr;
    CGauge* gauge = nullptr;

protected:
    void SetUp() override
    {
        MarkerRig::SetUp();
        RegisterBehaviourClass<CWendralGameModeSoloMakeScore>(CWendralGameModeSoloMakeScore::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloMakeScoreHud>(CGameModeSoloMakeScoreHud::kClassName, 0);
        RegisterBehaviourClass<BehaviourOverlaySet>(BehaviourOverlaySet::kClassName, 0);
        RegisterBehaviourClass<CGauge>(CGauge::kClassName, 0);
        HashBehaviourKindTable();
        savedLevel_ = CurrentSoloLevel;
        CurrentSoloLevel = 3;
    }
    void TearDown() override
    {
        MarkerRig::TearDown();
        CurrentSoloLevel = savedLevel_;
    }

private:
    struct KeptNode {
        CQWorldNode* node;
        Transform* transform;
        Vector4 position;
        Vector3 scale;
        bool shown;
    };

    void OpenScene()
    {
        ArenaRecords records;
        records.extraPlayers = kScenePlayers - 1;
        MarkerSettings settings;
        for (int p = 0; p < kScenePlayers; ++p)
            records.playerChildren.push_back(MarkerNodes(p, settings));
        for (auto& entry : MarkerRecordClasses())
            records.extraRecords.push_back(entry);
        NodeRecord modeNode;
        modeNode.kind = "refpoint";
        modeNode.name = "Mode";
        modeNode.className = CWendralGameModeSoloMakeScore::kClassName;
        modeNode.transformKind = 1;
        modeNode.instance = PlayerRecord(kMakeScoreModeName, "scene mode data", 1,
                                         [](DesignerDataWriter& d) { d.Int(kSceneTarget); });
        records.extraNodes.push_back(modeNode);
        records.extraRecords.push_back(
            {"scene mode data", RefdWriter(HashName(kMakeScoreModeName), 0).Field(HashName("m_Target"), kPropInt32).Build()});
        NodeRecord set;
        set.kind = "overlayset";
        set.className = BehaviourOverlaySet::kClassName;
        set.name = "HudSet";
        set.transformKind = 1;
        set.allocationFlag = 1;
        set.behaviourData = [](DesignerDataWriter& d) { test_support::WriteOverlaySetData(d, test_support::OverlayRecord{}); };
        NodeRecord text;
        text.kind = "stringoverlay";
        text.className = BehaviourStringOverlay::kClassName;
        text.name = "Progress";
        text.transformKind = 1;
        test_support::StringOverlayRecord room;
        room.capacity = kSoloHudTextLength;
        room.preallocate = 1;
        text.behaviourData = [room](DesignerDataWriter& d) {
            test_support::WriteStringOverlayData(d, test_support::OverlayRecord{}, room);
        };
        set.children.push_back(text);
        NodeRecord hudNode;
        hudNode.kind = "refpoint";
        hudNode.name = "Hud";
        hudNode.className = CGameModeSoloMakeScoreHud::kClassName;
        hudNode.transformKind = 1;
        hudNode.children.push_back(set);
        hudNode.instance = PlayerRecord(kMakeScoreHudName, "scene hud data", 1,
                                        [](DesignerDataWriter& d) { d.Hash(HashName("Progress")).Int(0); });
        records.extraNodes.push_back(hudNode);
        records.extraRecords.push_back(
            {"scene hud data", RefdWriter(HashName(kMakeScoreHudName), 0).Field(kSoloHudProgressTextKey, kPropNode).Build()});
        NodeRecord gaugeNode = PlayerProp("Gauge", CGauge::kClassName, 500.0f, 900.0f);
        gaugeNode.instance = PlayerRecord(kGaugeClass, "scene gauge data", 3, [](DesignerDataWriter& d) {
            d.Int(kGaugeScore).Int(kSceneTarget).Int(kGaugeLargest);
        });
        NodeRecord frame;
        frame.kind = "refpoint";
        frame.name = "GaugeFrame";
        frame.transformKind = 1;
        frame.children.push_back(HudPart("GaugeBar", false, 20.0f));
        gaugeNode.children.push_back(frame);
        records.extraNodes.push_back(gaugeNode);
        records.extraRecords.push_back({"scene gauge data", RefdWriter(HashName(kGaugeClass), 0)
                                                                .Field(kGaugeMeasureKey, kPropEnum)
                                                                .Field(kGaugeMaximumKey, kPropInt32)
                                                                .Field(kGaugeAggregationKey, kPropEnum)
                                                                .Build()});
        records.extraRecords.push_back({"hud data", HudRecordClass()});
        OpenRig(records);
    }
    bool Ready()
    {
        for (int p = 0; p < kScenePlayers; ++p) {
            CQWorldNode* node = Named(p == 0 ? "Hero" : ("Hero" + std::to_string(p)).c_str());
            CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
            if (prop == nullptr || !prop->IsA(CWendralPlayer::GetTypeId()))
                return false;
            players[p] = static_cast<CWendralPlayer*>(prop);
            const std::vector<CQBehaviour*> own = {
                Marker<CPlayerInGameGuiCutRope>(p, "Cut"), Marker<CPlayerInGameGuiImpact>(p, "Impact"),
                Marker<CPlayerInGameGuiOutOfScreen>(p, "Off"), Marker<CPlayerInGameGuiTriggered>(p, "Lead")};
            for (CQBehaviour* marker : own) {
                if (marker == nullptr)
                    return false;
                markers_.push_back(marker);
                panels_.push_back(static_cast<C3DPanelGui*>(marker));
            }
        }
        CQWorldNode* hudNode = Named("Hud");
        CQBehaviour* hudBehaviour = hudNode != nullptr ? hudNode->GetBehaviour(kBehaviourKindRefPoint) : nullptr;
        if (hudBehaviour == nullptr || !hudBehaviour->IsA(CGameModeSoloHud::GetTypeId()))
            return false;
        hud = static_cast<CGameModeSoloHud*>(hudBehaviour);
        mode = hud->Mode();
        CQWorldNode* gaugeNode = Named("Gauge");
        CQBehaviour* prop = gaugeNode != nullptr ? gaugeNode->GetBehaviour(kBehaviourKindProp) : nullptr;
        if (prop == nullptr || !prop->IsA(CGauge::GetTypeId()) || mode == nullptr || hud->Text() == nullptr)
            return false;
        gauge = static_cast<CGauge*>(prop);
        if (!SubscribeGameEvent(barePost_.name, &bareSubscription_, [](const char*, const char*, const void*, void*) {},
                                nullptr))
            return false;
        if (!watch_.Update(World(), OnlineStartState::kOffline))
            return false;
        // The players in a row far to the left of a camera at their height, all in play, each
        // followed by its lead marker and flashed by a rope cut.
        MakeCamera(kSceneCameraX, kSpawnY, kSceneCameraZ, kSceneFovH, kSceneFovV);
        g_currentCamera = camera_;
        float x = kSpawnX;
        for (CWendralPlayer* p : players) {
            p->active = 1;
            p->waitingForRespawn = 0;
            p->node->TransformField()->position = {x, kSpawnY, 0.0f, 1.0f};
            x += 400.0f;
            p->node->Show(1, 0);
            PostGameEvent("OnPlayerSpawn", nullptr, &p->nodeBlock);
            PlayerValueBlock lead{p->node, 1};
            PostGameEvent("OnLeadTaken", nullptr, &lead);
            PlayerMessage_RopeCut cut;
            p->Post(&cut);
        }
        return true;
    }
    // The state the first frame left on the markers' nodes, for the direct frame.
    void Keep()
    {
        for (int p = 0; p < kScenePlayers; ++p)
            for (const char* part : kSceneMarkerNodes) {
                CQWorldNode* node = Named((std::to_string(p) + part).c_str());
                if (node == nullptr || node->TransformField() == nullptr)
                    continue;
                Transform* t = node->TransformField();
                kept_.push_back({node, t, t->position, t->scale, (node->Flags() & kNodeShown) != 0});
            }
    }

    std::vector<KeptNode> kept_;
    std::vector<CQBehaviour*> markers_;
    std::vector<CQBehaviourProp*> panels_;
    const GameEventName barePost_{"OnHudSceneBarePost"};
    GameEventSubscription bareSubscription_;
    GameStartWatch watch_;
    int32_t savedLevel_ = 0;
};

} // namespace hud_frame_scene
} // namespace resource_tests
