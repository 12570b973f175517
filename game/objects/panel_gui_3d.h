#pragma once
// The in-game panel: a prop that shows a textured, coloured quad beside its owner (the player
// markers build on it). Its designer record (`PanelGui3D`, 48 bytes) gives the quad's x and y
// scale at offsets 20 and 24.

#include "game/world/game_behaviours.h"
#include "maths/maths_types.h"

#include <cstdint>

struct bdMaterialInstance;

constexpr uint32_t kPanelRecordSize = 48;
constexpr uint32_t kPanelXScaleOffset = 20;
constexpr uint32_t kPanelYScaleOffset = 24;

class C3DPanelGui : public CWendralProp {
public:
    static constexpr char kClassName[] = "C3DPanelGui";
    explicit C3DPanelGui(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Keeps the designer scales (a record shorter than its 48 bytes keeps 1, 1, with one
    // message) and the owner node.
    int Notify(CQMode_World* world, int stage) override;
    // Stage 0: the model's material instance becomes the one the panel draws with, and a
    // texture set before then is bound into it.
    void OnWorldStage(int stage) override;

    // The colour parameter of the panel's material.
    void SetColor(const Vector4& colour);
    // Keeps the texture and puts it in the material instance's texture slot when it has one.
    void SetTexture(void* texture);

    CQWorldNode* ownerNode = nullptr;
    float xScale = 1.0f;
    float yScale = 1.0f;
    Vector4 materialParameter = {1.0f, 1.0f, 1.0f, 1.0f};
    void* texture = nullptr;
    // The instance the panel is drawn with (its model's first); null: none yet.
    bdMaterialInstance* material = nullptr;
    bool read = false;
};
