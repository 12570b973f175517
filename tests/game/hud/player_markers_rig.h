#pragma once
// The markers' rig: the HUD rig's level (two real players, their HUDs and overlays) with the
// four markers below each player's node: "<n>Cut", "<n>Impact", the off-screen marker
// "<n>Off" (its lives text "<n>Lives" as its first child) followed by its portrait and frame
// panels "<n>Portrait" and "<n>Frame", and the triggered marker "<n>Lead" (n the player index).
// The triggered marker shows on "OnLeadTaken" and hides on "OnLeadLost" unless a test names
// others; the off-screen marker's ranges are 200 above and 100 elsewhere, its minimum 0.25.

#include "player_hud_rig.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "game/hud/player_markers.h"

#include <cmath>
#include <string>
#include <vector>

namespace resource_tests {
namespace player_markers_rig {

using namespace player_hud_rig;

constexpr float kMarkerPanelXScale = 1.5f;
constexpr float kMarkerPanelYScale = 40.0f;
constexpr float kMarkerRangeAbove = 200.0f;
constexpr float kMarkerRangeOther = 100.0f;
constexpr float kMarkerMinimumScale = 0.25f;

struct MarkerSettings {
    std::string showEvent = "OnLeadTaken";
    float showTime = kMarkerShowUntilHidden;
    std::string hideEvent = "OnLeadLost";
    float rangeAbove = kMarkerRangeAbove;
    float rangeOther = kMarkerRangeOther;
    float minimumScale = kMarkerMinimumScale;
};

// The panel's 48 bytes: five words, the x and y scales at 20 and 24, five words.
inline void WritePanelValues(DesignerDataWriter& d, float xScale, float yScale)
{
    for (int i = 0; i < 5; ++i)
        d.Int(0);
    d.Float(xScale).Float(yScale);
    for (int i = 0; i < 5; ++i)
        d.Int(0);
}
constexpr int32_t kPanelValues = 12;

inline RefdWriter PanelClass(const char* className)
{
    RefdWriter fields(HashName(className), 0);
    for (int i = 0; i < 5; ++i)
        fields.Field(HashName(("m_PanelHead" + std::to_string(i)).c_str()), kPropInt32);
    fields.Field(HashName("m_XScale"), kPropFloat).Field(HashName("m_YScale"), kPropFloat);
    for (int i = 0; i < 5; ++i)
        fields.Field(HashName(("m_PanelTail" + std::to_string(i)).c_str()), kPropInt32);
    return fields;
}

inline std::vector<NodeRecord> MarkerNodes(int index, const MarkerSettings& settings)
{
    const std::string n = std::to_string(index);
    std::vector<NodeRecord> nodes;
    NodeRecord cut = PlayerProp(n + "Cut", CPlayerInGameGuiCutRope::kClassName, 0.0f, 0.0f);
    cut.instance = PlayerRecord(kPlayerInGameGuiCutRopeClass, "marker cut data", kPanelValues,
                                [](DesignerDataWriter& d) { WritePanelValues(d, 1.0f, 1.0f); });
    nodes.push_back(cut);
    NodeRecord impact = PlayerProp(n + "Impact", CPlayerInGameGuiImpact::kClassName, 0.0f, 0.0f);
    impact.instance = PlayerRecord(kPlayerInGameGuiImpactClass, "marker impact data", kPanelValues,
                                   [](DesignerDataWriter& d) { WritePanelValues(d, 1.0f, 1.0f); });
    nodes.push_back(impact);
    NodeRecord off = PlayerProp(n + "Off", CPlayerInGameGuiOutOfScreen::kClassName, 0.0f, 0.0f);
    off.instance = PlayerRecord(kPlayerInGameGuiOutOfScreenClass, "marker off data", kPanelValues + 3,
                                [settings](DesignerDataWriter& d) {
                                    WritePanelValues(d, 1.0f, kMarkerPanelYScale);
                                    d.Float(settings.rangeAbove).Float(settings.rangeOther).Float(settings.minimumScale);
                                });
    off.children.push_back(HudPart(n + "Lives", true, 30.0f));
    nodes.push_back(off);
    for (const char* part : {"Portrait", "Frame"}) {
        NodeRecord panel = PlayerProp(n + part, C3DPanelGui::kClassName, 0.0f, 0.0f);
        panel.instance = PlayerRecord("PanelGui3D", "marker panel data", kPanelValues, [](DesignerDataWriter& d) {
            WritePanelValues(d, kMarkerPanelXScale, 2.0f);
        });
        nodes.push_back(panel);
    }
    NodeRecord lead = PlayerProp(n + "Lead", CPlayerInGameGuiTriggered::kClassName, 0.0f, 0.0f);
    lead.instance = PlayerRecord(kPlayerInGameGuiTriggeredClass, "marker lead data", kPanelValues + 3,
                                 [settings](DesignerDataWriter& d) {
                                     WritePanelValues(d, 1.0f, 1.0f);
                                     d.String(settings.showEvent)
                                         .Float(settings.showTime)
                                         .String(settings.hideEvent);
                                 });
    nodes.push_back(lead);
    return nodes;
}

inline std::vector<std::pair<std::string, std::vector<uint8_t>>> MarkerRecordClasses()
{
    return {
        {"marker cut data", PanelClass(kPlayerInGameGuiCutRopeClass).Build()},
        {"marker impact data", PanelClass(kPlayerInGameGuiImpactClass).Build()},
        {"marker off data", PanelClass(kPlayerInGameGuiOutOfScreenClass)
                                .Field(kMarkerRangeAboveKey, kPropFloat)
                                .Field(kMarkerRangeOtherKey, kPropFloat)
                                .Field(kMarkerMinimumScaleKey, kPropFloat)
                                .Build()},
        {"marker panel data", PanelClass("PanelGui3D").Build()},
        {"marker lead data", PanelClass(kPlayerInGameGuiTriggeredClass)
                                 .Field(kMarkerShowEventKey, kPropString, uint8_t(kMarkerEventNameSize))
                                 .Field(kMarkerShowTimeKey, kPropFloat)
                                 .Field(kMarkerHideEventKey, kPropString, uint8_t(kMarkerEventNameSize))
                                 .Build()},
    };
}

class MarkerRig : public HudRig {
protected:
    void SetUp() override
    {
        HudRig::SetUp();
        RegisterBehaviourClass<C3DPanelGui>(C3DPanelGui::kClassName, 0);
        RegisterBehaviourClass<CPlayerInGameGuiCutRope>(CPlayerInGameGuiCutRope::kClassName, 0);
        RegisterBehaviourClass<CPlayerInGameGuiImpact>(CPlayerInGameGuiImpact::kClassName, 0);
        RegisterBehaviourClass<CPlayerInGameGuiOutOfScreen>(CPlayerInGameGuiOutOfScreen::kClassName, 0);
        RegisterBehaviourClass<CPlayerInGameGuiTriggered>(CPlayerInGameGuiTriggered::kClassName, 0);
        HashBehaviourKindTable();
        savedCamera_ = g_currentCamera;
        // No camera is current unless a test makes one: the frames the level runs leave the
        // off-screen marker alone.
        g_currentCamera = nullptr;
    }
    void TearDown() override
    {
        g_currentCamera = savedCamera_;
        if (camera_ != nullptr)
            camera_->Release();
        camera_ = nullptr;
        HudRig::TearDown();
    }
    void OpenMarkers(const MarkerSettings& settings = {})
    {
        ArenaRecords records;
        records.extraNodes.push_back(HudNode("H0", 0));
        records.extraNodes.push_back(HudNode("H1", 1));
        records.playerChildren = {MarkerNodes(0, settings), MarkerNodes(1, settings)};
        for (auto& entry : MarkerRecordClasses())
            records.extraRecords.push_back(entry);
        records.extraRecords.push_back({"hud data", HudRecordClass()});
        NodeRecord looks;
        looks.kind = "refpoint";
        looks.name = "Looks";
        looks.transformKind = 1;
        records.extraNodes.push_back(looks);
        OpenRig(records);
    }
    template <class T>
    T* Marker(int player, const char* part) const
    {
        CQWorldNode* node = Named((std::to_string(player) + part).c_str());
        CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
        return prop != nullptr && prop->IsA(T::GetTypeId()) ? static_cast<T*>(prop) : nullptr;
    }
    bool NodeShownNamed(const std::string& name) const
    {
        CQWorldNode* node = Named(name.c_str());
        return node != nullptr && (node->Flags() & kNodeShown) != 0;
    }
    Vector4 NodePosition(const std::string& name) const
    {
        CQWorldNode* node = Named(name.c_str());
        return node != nullptr && node->TransformField() != nullptr ? node->TransformField()->position
                                                                    : Vector4{0.0f, 0.0f, 0.0f, -1.0f};
    }
    Vector3 NodeScale(const std::string& name) const
    {
        CQWorldNode* node = Named(name.c_str());
        return node != nullptr && node->TransformField() != nullptr ? node->TransformField()->scale
                                                                    : Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    }
    // A camera at (x, y, z) looking along z with the fields of view (degrees), made current.
    CQCamera* MakeCamera(float x, float y, float z, float fovH, float fovV)
    {
        if (camera_ == nullptr)
            camera_ = new CQCamera("MarkerCamera");
        camera_->position = {x, y, z, 1.0f};
        camera_->fovH = fovH;
        camera_->fovV = fovV;
        camera_->flags &= ~kCameraViewDirty;
        return camera_;
    }
    // The frames of the rig's step it takes for the seconds to have passed.
    static int FramesFor(float seconds) { return int(std::ceil(seconds / timedelta - 1e-4f)); }
    template <class T>
    void MarkerFrames(T* marker, int frames)
    {
        for (int i = 0; i < frames; ++i)
            marker->OnSectorUpdate();
    }

    CQCamera* camera_ = nullptr;
    CQCamera* savedCamera_ = nullptr;
};

} // namespace player_markers_rig
} // namespace resource_tests
