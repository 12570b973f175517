#pragma once
// The rope drawn from a player's attach point to the player while it hangs there, and the two
// beams drawn along the same line when a gauge is spent. Each frame the prop is placed at one
// end, turned towards the other and stretched to the distance between them: the models are 100
// units long along their y axis.

#include "game/world/contact_tracking.h"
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

// Hears the rope's contacts inside the step and keeps the starts (a body not touched in the
// step before); the rope's frame tells its player of each once the step has completed: a
// wall, or a solid surface that is no pickup. The simulation object owns it; it finds nothing
// through the rope itself, so it outlives the rope harmlessly.
class RopeContactListener : public ContactTrackingListener {
public:
    explicit RopeContactListener(CQWorldNode* node) : ropeNode(node) {}
    int OnContact(SimWorld* world, SimActor* own, SimActor* other, const void* contacts, int32_t count,
                  int32_t swapped) override;
    // Shifts the sets and posts the kept starts to the player (none without one); nothing
    // while the step that writes them runs.
    void ProcessContacts(CWendralPlayer* player);
    // A hidden rope forgets what it touched, so that a rope shown again reports its first
    // contacts again.
    void Forget();

    CQWorldNode* ropeNode;
    ContactRecord starts[kContactSetCapacity];
    int32_t startCount = 0;
};

// The reach of a player's body: the fifth float of its shape's data record (a sphere's or an
// upright capsule's radius); 0 without a body or a record that short.
float PlayerShapeReach(const CWendralPlayer* player);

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
    // The node goes into its body's node word and the rope's contact listener is installed.
    void OnPhysicsCreated() override;

    // Joins the player's hub: hidden on death and reset, shown while attached.
    void JoinPlayer(CWendralPlayer* player);
    void LeavePlayer();
    // The rope line of this frame, when the player hangs on a point; the texture and
    // add-colour constants go into the material instance when it has them.
    void PlaceAlongLine();
    // Finds the material instance of the node's model and, in its technique's pass 0, the
    // vertex constant "UVMulXYAddZW" and the pixel constant "AddColor" (null when absent).
    void FindMaterialConstants();
    // The collision shape follows the line: the radius and the length go into the ninth and
    // tenth floats of the body's shape record (a framed capsule's), and the shape is rebuilt.
    // Nothing for a shorter record, or while the world's step runs.
    void ResizeShape();
    // The listener this rope installed, while its simulation object still holds it.
    RopeContactListener* Contacts() const;

    CWendralPlayer* owner = nullptr;
    CMessageDispatcher* dispatcher = nullptr;
    float flashTimer = 0.0f;
    float shapeLength = 1.0f;
    float playerReach = 0.0f;  // the player shape's fifth float, taken at each placement
    RopeContactListener* contacts = nullptr;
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

// A beam along the rope line, from the player to its attach point, shown for a flash when a
// gauge is spent and hidden on a let-go, a death or a reset. It hangs two levels below the
// player's node. The charge gauge's beam (CWendralRopeBeam) and the trick gauge's
// (CWendralRopeUberBeam) differ only in the message they flash on.
class CRopeBeamProp : public CWendralProp {
public:
    CRopeBeamProp(CQWorldNode* node, DelegateTypeId flashMessageType);
    ~CRopeBeamProp() override;
    int Notify(CQMode_World* world, int stage) override;
    // At stage 0: the instance of the model's first material, "UVMulXYAddZW" and "TintColor".
    void OnWorldStage(int stage) override;
    void OnSectorUpdate() override;
    void OnSectorRefresh() override;

    // Joins the player's hub (hidden until its gauge is spent).
    void JoinPlayer(CWendralPlayer* player);
    void LeavePlayer();
    // While the player hangs on a point: at the player, turned towards the point and
    // stretched to it, with the flash's texture offset and the tint written.
    void PlaceAlongLine();
    void FindMaterialConstants();

    DelegateTypeId flashMessage;
    CWendralPlayer* owner = nullptr;
    CMessageDispatcher* dispatcher = nullptr;
    float flashTimer = 0.0f;
    float uvMulXYAddZW[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    float tint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bdMaterialInstance* materialInstance = nullptr;
    const bdMaterialConstant* uvHandle = nullptr;
    const bdMaterialConstant* tintHandle = nullptr;

private:
    static void OnHidden(const Delegate* message, void* context);
    static void OnFlash(const Delegate* message, void* context);
    static void OnAttachChanged(const Delegate* message, void* context);
};

class CWendralRopeBeam : public CRopeBeamProp {
public:
    static constexpr char kClassName[] = "CWendralRopeBeam";
    explicit CWendralRopeBeam(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

class CWendralRopeUberBeam : public CRopeBeamProp {
public:
    static constexpr char kClassName[] = "CWendralRopeUberBeam";
    explicit CWendralRopeUberBeam(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};
