#pragma once
// The rope drawn from a player's attach point to the player while it hangs there, and the two
// beams drawn along the same line when a gauge is spent. Each frame the prop is placed at one
// end, turned towards the other and stretched to the distance between them: the models are 100
// units long along their y axis.

#include "game/world/game_behaviours.h"
#include "maths/dispatcher.h"
#include "maths/maths_types.h"

#include <cstdint>

class CWendralPlayer;
struct bdMaterialConstant;
struct bdMaterialInstance;

constexpr float kRopeModelLength = 100.0f;
constexpr float kRopeTextureRepeat = 0.015625f;  // once every 64 units
constexpr float kRopeFlashTime = 0.75f;
constexpr float kRopeShapeRadius = 5.0f;
constexpr float kRopeBeamTint = 0.5f;

// Where a prop along the line from `origin` to `target` stands: at the origin, its y axis
// along the line, stretched to the line's length.
struct RopeLine {
    Vector3 position;
    Vector3 direction;  // unit; zero for a line shorter than the least normal float
    float length;
    Quaternion rotation;
    Vector3 scale;
};
RopeLine ComputeRopeLine(const Vector3& origin, const Vector3& target);

// The rope's collision length: the line less the player shape's reach, at least 1.
float RopeShapeLength(float lineLength, float playerReach);
// "UVMulXYAddZW" of the rope (the texture repeating along the length) and of a beam (the
// texture running once along it over the flash).
void RopeTextureConstant(float lineLength, float out[4]);
void BeamTextureConstant(float flashTimer, float out[4]);
// "AddColor" of the rope: the flash's share of its time.
void RopeAddColour(float flashTimer, float out[4]);

class CWendralRope : public CWendralProp {
public:
    static constexpr char kClassName[] = "CWendralRope";

    explicit CWendralRope(CQWorldNode* node);
    ~CWendralRope() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    // At stage 0: the instance of the model's first material and its two constants.
    void OnWorldStage(int stage) override;
    void OnSectorUpdate() override;
    void OnSectorRefresh() override;

    // Joins the player's hub: hidden on death and reset, shown while attached.
    void JoinPlayer(CWendralPlayer* player);
    void LeavePlayer();
    // The rope line of this frame, when the player hangs on a point; the texture and
    // add-colour constants go into the material instance when it has them.
    void PlaceAlongLine();
    // Finds the material instance of the node's model and, in its technique's pass 0, the
    // vertex constant "UVMulXYAddZW" and the pixel constant "AddColor" (null when absent).
    void FindMaterialConstants();

    CWendralPlayer* owner = nullptr;
    CMessageDispatcher* dispatcher = nullptr;
    float flashTimer = 0.0f;
    float shapeLength = 1.0f;
    float playerReach = 0.0f;  // the player shape's fifth float
    float uvMulXYAddZW[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float addColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bdMaterialInstance* materialInstance = nullptr;
    const bdMaterialConstant* uvHandle = nullptr;
    const bdMaterialConstant* addColourHandle = nullptr;
    uint8_t frozen = 0;

private:
    static void OnHidden(const Delegate* message, void* context);
    static void OnAttachChanged(const Delegate* message, void* context);
};
