#pragma once
// Model instances that play animations. The animated base links an animation-data resource
// as a dependency, binds its animations to the actor when both are loaded, keeps a default
// animation and the actor's box over all animations. Three kinds differ in how animation is
// driven: anim-tree instances (kind 0) play in the actor's animation slots and queue requests
// made before they are bound; anim-graph instances (kind 1) drive the actor's node animation
// tree; playback instances (kind 2) own a playback graph that advances and applies it.

#include <cstdint>

#include "engine/animation/actor_instance.h"

class CQAnimDataResource;
class CQAnimQueuePlayer;
class CQPlaybackGraphNodeAnim;
struct bPlaybackInstance;

// Request flags.
constexpr uint32_t kAnimContinueSlots = 0x2;  // the playing slots go on
constexpr uint32_t kAnimKeepPhase = 0x4;
constexpr uint32_t kAnimSlotFlag20 = 0x10;    // adds 0x20 to the slot mode

// Variant types of PlayAnimationVariant: what already playing counts as the same.
constexpr int kVariantSameIndex = 1;
constexpr int kVariantSameAnimation = 2;

constexpr float kDefaultBlendTime = 0.12f;
// Slot speeds and times are in the animation's units x this / its rate.
constexpr float kSlotUnits = 1048576.0f;

class CQAnimatedActorInstance;

// Hears the end of an animation it was given with.
struct AnimListener {
    CQActorInstance* instance;
    void (*function)(void* event, CQActorInstance* instance, int32_t value, uintptr_t user);
    uintptr_t user;
};

class CQAnimatedActorInstance : public CQActorInstance {
public:
    CQAnimatedActorInstance(int32_t packageId, const char* name, int16_t slotCount, uint32_t stateFlags,
                            uint32_t options);
    CQAnimatedActorInstance(int32_t packageId, uint32_t nameHash, int16_t slotCount, uint32_t stateFlags,
                            uint32_t options);
    ~CQAnimatedActorInstance() override;

    void RemoveDependency(CQResource* handle) override;
    CQResource* Clone(CQResource* target) override;
    void OnDependencyChanged(CQResource* handle, int event) override;
    AnimationLookupFn GetAnimationLookup() const override;

    virtual int IsPlayingAnimation(uint32_t /*animation*/) const { return 0; }
    // Binds the animation data's animations to the actor (needs the actor).
    virtual int BindAnimData();
    // Back to the model's own animations.
    virtual void UnbindAnimData();
    virtual void SetDefaultAnimation(uint32_t animation, int play, int indexed);
    // The actor's box: the model's, grown by every animation the data holds.
    virtual void RefreshAnimationBounds();
    virtual void OnAnimDataRemoved(CQAnimDataResource* data);

    // Links an animation-data resource as a dependency (null unlinks).
    void SetAnimData(CQAnimDataResource* data);
    void LinkAnimDataByName(int32_t packageId, const char* name, int share);
    void LinkAnimDataByHash(int32_t packageId, uint32_t hash, int share);
    void SetAnimDataAndMesh(uint32_t meshHash, uint32_t animDataHash, uint32_t defaultAnimation, int level);
    // Bound and holding data.
    bool AnimDataReady() const;

    CQAnimDataResource* animData = nullptr;
    uint32_t spare = 0;
    uint32_t defaultAnimation = 0;  // source key, 0 none

protected:
    void InitAnimated();
    // The actor's box without the animations of a departing animation-data resource.
    void RefreshBoundsWithout(const CQAnimDataResource* departing);
    // The entry the actor's current slot plays; false when none is active.
    bool CurrentSlotEntry(AnimationEntry* entry, ActorSlot* slot) const;
};

// Kind 0.
class CQAnimTreeActorInstance : public CQAnimatedActorInstance {
public:
    struct Request {
        uint32_t animation;
        int32_t variantIndex;  // -1: any
        int32_t playType;
        uint32_t flags;
        float speed;
        float startFraction;
        AnimListener* listener;
    };
    using AnimationEndFn = void (*)(CQAnimTreeActorInstance* instance, void* event, uintptr_t user);

    CQAnimTreeActorInstance(int32_t packageId, const char* name, int16_t slotCount, uint32_t stateFlags,
                            uint32_t options);
    CQAnimTreeActorInstance(int32_t packageId, uint32_t nameHash, int16_t slotCount, uint32_t stateFlags,
                            uint32_t options);
    ~CQAnimTreeActorInstance() override;

    CQResource* Clone(CQResource* target) override;
    int HasActiveAnimation() const override;
    void CopyPoseFrom(CQActorInstance* source, int force, int copy) override;
    int IsPlayingAnimation(uint32_t animation) const override;
    int BindAnimData() override;
    void UnbindAnimData() override;
    void SetDefaultAnimation(uint32_t animation, int play, int indexed) override;
    void OnAnimDataRemoved(CQAnimDataResource* data) override;
    virtual int PlayDefaultAnimation(int useBlend, float blend, uint32_t flags);
    virtual void StopAnimations();

    // 1 when played or queued.
    int QueueAnim(uint32_t animation, int playType, uint32_t flags, float blendTime, float speed,
                  float startFraction, AnimListener* listener);
    int PlayAnimationVariant(uint32_t animation, int playType, int variantType, uint32_t flags, int variantIndex,
                             float blendTime, float speed, float startFraction, AnimListener* listener);
    // Plays at once, never queueing; 0 without actor or record.
    int PlayAnimationNow(const AnimationEntry& entry, int playType, uint32_t flags, float blendTime, float speed,
                         float startFraction, AnimListener* listener);
    int GetCurrentAnimSlot() const;
    uint32_t GetCurrentAnim() const { return currentAnimation.source; }
    float GetAnimProgress() const;
    void SetAnimPosition(float position);
    void PlayAnimAt(uint32_t animation, float fraction);
    void SetCurrentAnimAt(uint32_t animation, float fraction);
    // Called by the actor library when an animation ends.
    void OnAnimationEnd(void* event, bool own);

    float currentSpeed = 0.0f;
    AnimationEntry currentAnimation = {};
    Request* queue = nullptr;
    int32_t requestCount = 0;
    AnimationEndFn animationEnd = nullptr;
    uintptr_t animationEndUser = 0;
    float defaultBlend = kDefaultBlendTime;
    // Made with the instance while the process-wide playback graph switch is 1: it then plays
    // the requests through a playback tree instead of the actor's slots, from the bind to the
    // unbind.
    CQAnimQueuePlayer* queuePlayer = nullptr;

protected:
    int RunActor(float step) override;

private:
    void InitTree();
    int Enqueue(const Request& request, uint32_t flags);
    bool QueuePlaying() const;
    void StartQueuePlayer();
    // The entry of the animation the queue's current child plays; false without one.
    bool QueueCurrentEntry(AnimationEntry* entry) const;
    // The anim node of the queue's current child; null without one.
    CQPlaybackGraphNodeAnim* QueueCurrentNode() const;
    static void SetQueuePhase(CQPlaybackGraphNodeAnim* node, float phase);
};

// Kind 1.
class CQAnimGraphActorInstance : public CQAnimatedActorInstance {
public:
    CQAnimGraphActorInstance(int32_t packageId, const char* name, int16_t slotCount, uint32_t stateFlags,
                             uint32_t options);
    CQAnimGraphActorInstance(int32_t packageId, uint32_t nameHash, int16_t slotCount, uint32_t stateFlags,
                             uint32_t options);
    ~CQAnimGraphActorInstance() override;

    CQResource* Clone(CQResource* target) override;
    void RemoveDependency(CQResource* handle) override;
    void OnDependencyChanged(CQResource* handle, int event) override;
    int HasActiveAnimation() const override;
    // The node tree plays while it has active nodes.
    int IsAnimating() const override { return HasActiveAnimation(); }
    int AdvanceAnimation(float step) override;
    int ApplyAnimation() override;
    int FinishAnimation(float step) override;
    void CopyPoseFrom(CQActorInstance* source, int force, int copy) override;
    int IsPlayingAnimation(uint32_t animation) const override;
    int BindAnimData() override;
    void UnbindAnimData() override;
    void SetDefaultAnimation(uint32_t animation, int play, int indexed) override;
    void OnAnimDataRemoved(CQAnimDataResource* data) override;
    virtual void StopAllNodes();
    virtual int StartAnimGraph();
    virtual int CrossFadeTo();

    int PlayNodeAnimation(bActorNode* node, uint32_t animation, float weight, float speed, float start, int mode,
                          float fadeTime);
    int PlayNodeAnimationVariant(bActorNode* node, uint32_t animation, float weight, float speed, float start,
                                 int mode, float fadeTime);
    int CrossFadeNodeAnimation(bActorNode* node, uint32_t animation, float weight, float speed, float start,
                               int mode, float fadeTime);
    int CrossFadeNodeAnimationVariant(bActorNode* node, uint32_t animation, float weight, float speed, float start,
                                      int mode, float fadeTime);
    int HoldNodePose(bActorNode* node, uint32_t animation, uint32_t flags);
    bActorNode* FindNodePlaying(uint32_t animation, bActorNode* node);
    // Links an anim-graph resource as a dependency (null unlinks) with its weight.
    void SetAnimGraph(CQResource* graph, float weight);
    CQResource* GetAnimGraph() const { return animGraph; }

    CQResource* animGraph = nullptr;
    float graphWeight = 0.0f;

private:
    int StartNode(bActorNode* node, const void* record, float weight, float speed, float start, int mode,
                  float fadeTime);
    void PlayDefaultOnTree();
};

// Kind 2.
class CQPlaybackActorInstance : public CQAnimatedActorInstance {
public:
    CQPlaybackActorInstance(int32_t packageId, const char* name, int16_t slotCount, uint32_t stateFlags,
                            uint32_t options);
    CQPlaybackActorInstance(int32_t packageId, uint32_t nameHash, int16_t slotCount, uint32_t stateFlags,
                            uint32_t options);
    ~CQPlaybackActorInstance() override;

    CQResource* Clone(CQResource* target) override;
    int HasActiveAnimation() const override { return 0; }
    // The playback graph answers for what plays.
    int IsAnimating() const override;
    int AdvanceAnimation(float step) override;
    int ApplyAnimation() override;
    int FinishAnimation(float step) override;
    void CopyPoseFrom(CQActorInstance* source, int force, int copy) override;
    virtual void CreatePlayback();
    virtual void DestroyPlayback();
    virtual void AttachPlayback();
    virtual void DetachPlayback();
    // Plays the graph of an AnimGraph resource (recording it when asked); 0 when it did not
    // start. Stopping destroys every graph the playback holds.
    int StartGraph(CQResource* graph, int record);
    void StopGraph();
    bPlaybackInstance* GetAnimGraph() const { return playback; }

    bPlaybackInstance* playback = nullptr;

protected:
    void PrepareBegin() override;
    bool PrepareEnd() override;
    int RunActor(float step) override;
};
