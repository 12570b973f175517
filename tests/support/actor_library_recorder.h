#pragma once
// A recording stand-in of the actor library for the tests of model instances: it reads the
// models of model_writer.h, keeps actors of its own whose fields tests look at, plays
// animation slots far enough for the instances' logic (a slot per started animation, ends
// triggered by the test), and logs every call that changes or draws something, in order.

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/actor_library_seam.h"
#include "support/model_writer.h"

namespace test_support {

struct FakeActor {
    const void* model = nullptr;
    CQActorInstance* owner = nullptr;
    AnimationLookupFn lookup = nullptr;
    int slotsAsked = 0;
    uint32_t creationFlags = 0;
    int onScreen = 0;
    uint32_t flags = 0;
    Vector3 boxMin = {};
    Vector3 boxMax = {};
    uint32_t callbackValues[4] = {};
    void* callbackData[4] = {};
    std::vector<ActorSlot> slots;
    int currentSlot = -1;
    struct End {
        AnimationEndFn function;
        void* data;
    };
    std::vector<End> ends;
    const void* boundAnimations = nullptr;
    int activeNodes = 0;
    Vector3 position = {};
    Quaternion rotation = {};
    int animateCalls = 0;
    float lastStep = 0.0f;
    int prepCalls = 0;
    std::vector<int> poseFrom;  // per node: the source node it took its pose from, -1 none
};

class RecordingActorLibrary : public ActorLibrary {
public:
    RecordingActorLibrary();
    ~RecordingActorLibrary() override;
    RecordingActorLibrary(const RecordingActorLibrary&) = delete;
    RecordingActorLibrary& operator=(const RecordingActorLibrary&) = delete;
    // Its actors are fakes: nothing may work on them as the engine's records.
    Actor* ActorRecord(bActor*) override { return nullptr; }

    std::vector<std::string> calls;
    int CountCalls(const std::string& prefix) const;
    // Calls whose text starts with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
    bool refuseActors = false;
    int shadowVolumes = 0;
    int animatedMaterials = 0;
    int animateResult = 1;

    static FakeActor* Of(bActor* actor) { return reinterpret_cast<FakeActor*>(actor); }
    std::vector<std::unique_ptr<FakeActor>> actors;  // freed ones stay, with model null
    int liveActors = 0;
    // Ends the animation of a slot: its end function is called with no event object.
    void EndSlot(bActor* actor, int slot);
    // The parts of each DrawModelParts call: per part its fade in the pass.
    std::vector<std::vector<float>> drawnPartFades;

    bool DescribeModel(const void* model, ModelInfo* out) override;
    const char* ModelNodeName(const void* model, int node) override;
    bool GetModelAnimation(const void* model, int index, AnimationEntry* out) override;
    int CollectModelMaterials(const void* model, void** out, uint32_t* flags, int max, int count) override;
    int SetModelMaterialFrame(const void* model, int frame) override;
    int SetModelMaterialTime(const void* model, float time) override;

    bActor* CreateActor(const void* model, int slots, int constraints, uint32_t flags, const char* name) override;
    void FreeActor(bActor* actor) override;
    void SetActorOwner(bActor* actor, CQActorInstance* owner, AnimationLookupFn lookup) override;
    int ActorOnScreen(const bActor* actor) override;
    void SetActorOnScreen(bActor* actor, int on) override;
    uint32_t ActorFlags(const bActor* actor) override;
    void SetActorFlags(bActor* actor, uint32_t set, uint32_t clear) override;
    const void* ActorModel(const bActor* actor) override;
    void SetActorModel(const void* model, bActor* actor) override;
    void SetActorBox(bActor* actor, const Vector3& min, const Vector3& max) override;
    void GetActorBox(const bActor* actor, Vector3* min, Vector3* max) override;
    void SetActorCallback(bActor* actor, int slot, uint32_t value, void* data) override;
    bActorNode* FindActorNode(bActor* actor, uint32_t key) override;
    int ActorNodeCount(const bActor* actor) override;
    uint32_t ActorNodeKey(const bActor* actor, int node) override;
    void CopyActorNodePose(bActor* to, int node, const bActor* from, int fromNode) override;
    int ActorHasShadowVolumes(const bActor* actor) override { return actor != nullptr ? shadowVolumes : 0; }
    // Actors of the stand-in gather no root motion.
    void GetActorMotion(const bActor* actor, Vector3* position, Quaternion* rotation) override;
    void ResetActorMotion(bActor* actor) override;
    void ClearActorAttachments(bActor* actor) override;
    void UpdateActorAttachments(bActor* actor) override;
    void SetActorPose(bActor* actor, const Vector3& position, const Vector3& scale, const Quaternion& rotation,
                      const Matrix44& full, const Matrix44& rigid) override;
    void SetActorRotation(bActor* actor, const Quaternion& rotation) override;
    int AnimateActor(bActor* actor, float step) override;
    int EvaluateActor(bActor* actor, float step) override;
    void PrepActorNodes(bActor* actor) override;
    void UpdateActorAnimation(bActor* actor) override;

    void DrawActor(bActor* actor, const void* model, const ActorDrawRecord& record, int level) override;
    void DrawActorShadowVolumes(bActor* actor, const ActorDrawRecord& record) override;
    void DrawMeshShadowVolume(const void* model, const ActorDrawRecord& record) override;
    void DrawModelParts(const void* model, const ActorDrawRecord& record, const PartInstance* list,
                        int pass) override;
    void DrawModelPartShadows(const void* model, const PartInstance* list, int pass) override;

    void BindActorAnimations(const void* animations, bActor* actor) override;
    int PlayActorAnimation(bActor* actor, int startMode, const void* record, float speed, float start, float blend,
                           int slotMode, AnimationEndFn end, void* data) override;
    void StopActorAnimations(bActor* actor) override;
    void ContinueActorSlots(bActor* actor) override;
    int ActorSlotCount(const bActor* actor) override;
    int ActorCurrentSlot(const bActor* actor) override;
    bool GetActorSlot(const bActor* actor, int slot, ActorSlot* out) override;
    // Any active slot, current or not.
    int IsActorAnimating(const bActor* actor) override;
    void SetActorSlotTime(bActor* actor, float time) override;
    void FreeActorSlotsOf(bActor* actor, const void* model) override;
    void SetAnimFrameByFraction(bActor* actor, const void* record, float fraction) override;

    bAnimState* CreateAnimState(bActor* actor, bActorNode* node) override;
    void SetNodeBlend(bAnimState* state, float target, float time, float start, uint32_t flags) override;
    void StartNodeAnimation(bActor* actor, bAnimState* state, const void* record, float weight, float speed,
                            float start, int mode) override;
    void PrepareNodeTree(bActor* actor, bActorNode* node) override;
    void FadeOutActiveNodes(bActor* actor, float time) override;
    int ActiveNodeCount(const bActor* actor) override;
    int CrossFadeAnimation(bActor* actor, const void* from, const void* to, float weight) override;
    void EvaluateNodeTree(bActor* actor, float step) override;
    void ApplyNodeTree(bActor* actor) override;
    int AdvanceNodeTree(bActor* actor, float step) override;

    bPlaybackInstance* CreatePlayback(CQActorInstance* owner) override;
    void DestroyPlayback(bPlaybackInstance* playback) override;
    void PlaybackAdvance(bPlaybackInstance* playback, float step) override;
    void PlaybackApply(bPlaybackInstance* playback) override;
    void PlaybackFinish(bPlaybackInstance* playback, float step) override;
    void PlaybackBeginPrepare(bPlaybackInstance* playback) override;
    void PlaybackEndPrepare(bPlaybackInstance* playback) override;
    // The recorder's playbacks are its own ints, never anim graph instances.
    CQAnimGraphInstance* PlaybackGraph(bPlaybackInstance*) override { return nullptr; }
    // What SetPlaybackPlaying last gave the playback (0 at its creation).
    int PlaybackIsPlaying(const bPlaybackInstance* playback) override;
    static void SetPlaybackPlaying(bPlaybackInstance* playback, int playing);
    int livePlaybacks = 0;

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string NameOf(const void* model) const;
    std::vector<std::unique_ptr<int>> playbacks_;
    ActorLibrary* previous_;
};

} // namespace test_support
