#pragma once
// The camera behaviour: gives its node a camera that looks through the node's transform, keeps
// it in the world's camera context while the node is in the world, and takes its lens (field
// of view, near and far planes) from designer data. Other camera behaviours derive from it.

#include "engine/world/behaviour_kinds.h"

#include <cstdint>

class CQCamera;

class CQBehaviourCamera : public CameraBehaviourBase {
public:
    static constexpr char kClassName[] = "CQBehaviourCamera";
    // Stereo output plus the plain bits: field of view, clip distances, applied when current.
    static constexpr uint32_t kMadeCameraFlags = 71;

    explicit CQBehaviourCamera(CQWorldNode* node);
    // Releases the camera.
    ~CQBehaviourCamera() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Makes the camera and reads the lens: field of view (radians), near, far, then an int whose
    // bit 0 says the field of view is scaled by the display's aspect over 4:3.
    void ReadData(CQMode_World* world) override;
    // Stage 0: a camera (made when missing) looking through the node's transform; stage 2: into
    // the world's camera context.
    int Notify(CQMode_World* world, int stage) override;
    void OnAddToWorld(CQMode_World* world) override;
    // Leaves the world's camera context (a camera in another context stays there).
    void OnRemoveFromWorld(CQMode_World* world) override;
    // Stage 0 lets the camera go; the next stage-0 notification makes a fresh one.
    void OnStageReset(int stage) override;
    // The target gets a camera of its own with this camera's flags, field of view and planes.
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;

    // A new camera named "CQCamera" (one reference, the caller's); null without memory.
    virtual CQCamera* CreateCamera();

protected:
    // Replaces the held camera with a new one from CreateCamera.
    void RemakeCamera();
    void ReleaseCamera();
    // Adds the camera to the world's camera context when it has one and the camera is in none.
    void JoinCameraContext(CQMode_World* world);
};

// Registers the camera behaviour classes.
void RegisterCameraBehaviours();
