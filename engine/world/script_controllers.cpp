// The designer-data reader's script controllers: the state machine or script behaviour a node
// record names, made from the record's instance class (else the default class) and left for
// the caller to attach.

#include "engine/registry/data_reader.h"

#include <new>

#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"
#include "engine/world/script_behaviour.h"
#include "engine/world/state_machine.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

// A behaviour of the record's creation class, else of the fallback class.
CQBehaviour* CreateForInstance(const CQEntityClass* instance, const char* fallback, CQWorldNode* node)
{
    const uint32_t fallbackHash = HashName(fallback);
    const uint32_t named = instance != nullptr && instance->companionClassHash != 0 ? instance->companionClassHash
                                                                                    : fallbackHash;
    CQBehaviour* made = CQBehaviour::Create(named, node, "Unknown", nullptr, nullptr);
    if (made == nullptr && named != fallbackHash)
        made = CQBehaviour::Create(fallbackHash, node, "Unknown", nullptr, nullptr);
    return made;
}

} // namespace

CQBehaviour* CQDataReader::CreateStateMachine(int32_t count, CQWorldNode* node)
{
    if (count == 0)
        return nullptr;
    CQEntityClass* instance = ReadEntityInstance(owner, 1, 0, nullptr);
    CQBehaviour* made = CreateForInstance(instance, kDefaultStateMachineClass, node);
    if (made != nullptr && made->kind != kBehaviourKindStateMachine) {
        // A class of another kind cannot read the states that follow.
        delete made;
        made = CQBehaviour::Create(HashName(kDefaultStateMachineClass), node, "Unknown", nullptr, nullptr);
    }
    if (made != nullptr) {
        static_cast<CQStateMachine*>(made)->ReadStates(this, count);
        made->SetEntityInstance(instance);
    } else {
        // Nothing can read the states: the rest of the stream cannot be found.
        bkMessage("CQDataReader::CreateStateMachine: no state machine class; reading stops\n");
        status = kStatusRanOut;
    }
    if (instance != nullptr)
        instance->Release();
    return made;
}

CQBehaviour* CQDataReader::CreateScriptBehaviour(CQWorldNode* node)
{
    CQEntityClass* instance = ReadEntityInstance(owner, 1, 0, nullptr);
    CQBehaviour* made = CreateForInstance(instance, kDefaultScriptClass, node);
    if (made != nullptr && !made->IsA(CQScriptBehaviour::GetTypeId())) {
        delete made;
        made = nullptr;
    }
    if (made != nullptr) {
        static_cast<CQScriptBehaviour*>(made)->ReadScriptData(this);
        made->SetEntityInstance(instance);
    } else {
        ReadHash();  // the script's data, which only a script class can read
    }
    if (instance != nullptr)
        instance->Release();
    return made;
}

ScriptControllerRecord* CQDataReader::ReadScriptController(CQWorldNode* node)
{
    auto* record = new (std::nothrow) ScriptControllerRecord{0, nullptr};
    if (record == nullptr)
        return nullptr;
    record->kind = ReadInt();
    const int32_t present = ReadInt();
    if (present != 0 && !RanOut()) {
        if (record->kind == kScriptControllerStateMachine)
            record->behaviour = CreateStateMachine(ReadInt(), node);
        else if (record->kind == kScriptControllerScript)
            record->behaviour = CreateScriptBehaviour(node);
    }
    return record;
}
