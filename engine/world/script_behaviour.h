#pragma once
// The script behaviour as the designer-data reader meets it: a behaviour class that reads its
// own script data. A program that runs scripts registers a class derived from it.

#include "engine/world/behaviour.h"

#include <cstdint>

struct CQDataReader;

class CQScriptBehaviour : public CQBehaviour {
public:
    CQScriptBehaviour(CQWorldNode* node, uint8_t kind) : CQBehaviour(node, kind) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // Reads the behaviour's script data.
    virtual void ReadScriptData(CQDataReader* reader) = 0;
};

// The class a script controller's behaviour is made of when its record names none.
constexpr const char kDefaultScriptClass[] = "korvex::lua::BehaviourLua";
constexpr const char kDefaultStateMachineClass[] = "CQStateMachine";
