#pragma once
// The behaviour system's answers to designer values: a script container's state machine or
// script behaviour is made by the designer-data reader's builders (of the class its record
// names, else the default class), and the container's operations reach the behaviour's own
// slots. The engine's start-up installs it.

#include "engine/designer/behaviour_hooks.h"

class BehaviourSystemPort : public BehaviourPort {
public:
    CQBehaviour* CreateStateMachine(CQDataReader* reader, int32_t stateCount, CQWorldNode* node) override;
    CQBehaviour* CreateScriptBehaviour(CQDataReader* reader, CQWorldNode* node) override;
    void NotifyBehaviour(CQBehaviour* behaviour, CQMode_World* world, uint32_t pass) override;
    void ActivateBehaviour(CQBehaviour* behaviour, CQMode_World* world, int32_t a, int32_t b) override;
    void DeactivateBehaviour(CQBehaviour* behaviour) override;
    CQBehaviour* CloneBehaviour(CQBehaviour* behaviour, CQSector* sector, CQWorldNode* node) override;
    void DestroyBehaviour(CQBehaviour* behaviour) override;
    void SetBehaviourNode(CQBehaviour* behaviour, CQWorldNode* node) override;
    CQWorldNode* BehaviourNode(CQBehaviour* behaviour) override;
};
