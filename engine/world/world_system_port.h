#pragma once
// The world system's answers to what the engine core and the designer-data code ask of the
// worlds: nodes found by name hash in a world, the world of a node, the start-up culling
// thresholds, the running world and the release of the program's own reference data. The
// engine's start-up installs it.

#include "engine/core/world_hooks.h"

class WorldSystemPort : public WorldPort {
public:
    void ReleaseReferenceData() override;
    CQMode_World* RunningWorldMode() override;
    // The class worlds are made of, and worlds opened through the world-open function.
    void SetWorldClassName(const char* className) override;
    void FindOrCreateWorld(const char* name, const char* folder, int creationMode) override;
    void SetGlobalCulling(float screenArea, float innerRadiusSqr, float outerRadiusSqr) override;
    // The light selection's candidate buffer.
    void AllocVisibleLights(int count) override;
    void FreeVisibleLights() override;
    CQWorldNode* FindNodeByHash(CQMode_World* world, uint32_t nameHash) override;
    CQMode_World* NodeWorld(CQWorldNode* node) override;
    // To the world whose static-visibility task runs on this thread, else the current world.
    void QueueActorForPass(CQActorInstance* instance) override;
    void RefreshNodeReference(CQNodeReference* reference, CQWorldNode* context) override;
};
