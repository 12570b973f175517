#include "support/logging_behaviour.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/node_creation_record.h"
#include "engine/world/node_data_pools.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

namespace test_support {

std::vector<std::string>& BehaviourLog()
{
    static std::vector<std::string> log;
    return log;
}

namespace {

void Log(const std::string& text)
{
    BehaviourLog().push_back(text);
}

} // namespace

LoggingBehaviour::LoggingBehaviour(CQWorldNode* owner, uint8_t behaviourKind, const char* label)
    : CQBehaviour(owner, behaviourKind), name(label)
{
}

LoggingBehaviour::~LoggingBehaviour()
{
    Log(name + ":Deleted");
}

uint32_t LoggingBehaviour::GetTypeId()
{
    static const uint32_t id = HashName("LoggingBehaviour");
    return id;
}

bool LoggingBehaviour::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || typeId == CQBehaviour::GetTypeId();
}

int LoggingBehaviour::Notify(CQMode_World* world, int stage)
{
    Log(name + ":Notify " + std::to_string(stage));
    return CQBehaviour::Notify(world, stage);
}

void LoggingBehaviour::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    Log(name + ":Activate " + std::to_string(firstPackage) + " " + std::to_string(sectorPackage));
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
}

void LoggingBehaviour::Deactivate()
{
    Log(name + ":Deactivate");
    CQBehaviour::Deactivate();
}

void LoggingBehaviour::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    Log(name + ":ReadEntityData " + std::to_string(record != nullptr ? record->counter : -1) + " " +
        std::to_string(flag));
}

void LoggingBehaviour::OnNodeRelease()
{
    Log(name + ":OnNodeRelease");
}

void LoggingBehaviour::OnSectorUpdate()
{
    Log(name + ":OnSectorUpdate");
}

void LoggingBehaviour::OnSectorRefresh()
{
    Log(name + ":OnSectorRefresh");
}

void LoggingBehaviour::DrawStage1(void*)
{
    Log(name + ":DrawStage1");
}

int LoggingBehaviour::CullTest(void*, int, int)
{
    Log(name + ":CullTest");
    return cullAnswer;
}

void LoggingBehaviour::OnWorldStage(int stage)
{
    Log(name + ":OnWorldStage " + std::to_string(stage));
}

void LoggingBehaviour::OnStageReset(int stage)
{
    Log(name + ":OnStageReset " + std::to_string(stage));
}

void LoggingBehaviour::OnShow(bool show)
{
    Log(name + ":OnShow " + std::to_string(show ? 1 : 0));
}

void LoggingBehaviour::OnEnable(bool enable)
{
    Log(name + ":OnEnable " + std::to_string(enable ? 1 : 0));
}

void LoggingBehaviour::OnNodeMoved()
{
    Log(name + ":OnNodeMoved");
}

void LoggingBehaviour::OnTransformChanged()
{
    Log(name + ":OnTransformChanged");
}

void LoggingBehaviour::OnRenderItemAdded(int kind)
{
    Log(name + ":OnRenderItemAdded " + std::to_string(kind));
}

void LoggingBehaviour::OnRenderItemRemoved(int kind)
{
    Log(name + ":OnRenderItemRemoved " + std::to_string(kind));
}

void LoggingBehaviour::SubmitRender()
{
    Log(name + ":SubmitRender");
}

void LoggingBehaviour::DrawStage0(void*)
{
    Log(name + ":DrawStage0");
}

void LoggingBehaviour::DrawStage2(void*)
{
    Log(name + ":DrawStage2");
}

bool LoggingBehaviour::GetLocalBounds(float* box, float* radius)
{
    if (!hasBounds)
        return false;
    for (int i = 0; i < 8; ++i)
        box[i] = bounds[i];
    *radius = boundsRadius;
    return true;
}

void LoggingBehaviour::SetDormant(bool dormant)
{
    Log(name + ":SetDormant " + std::to_string(dormant ? 1 : 0));
}

void LoggingBehaviour::SetEffectResource(CQEntityClass* instance)
{
    Log(name + std::string(":SetEffectResource ") + (instance ? "instance" : "none"));
}

void LoggingBehaviour::OnSectorBound()
{
    Log(name + ":OnSectorBound");
}

void LoggingBehaviour::OnSectorUnbound()
{
    Log(name + ":OnSectorUnbound");
}

LoggingEntity* LoggingEntity::Make(uint32_t typeHash, uint32_t parentHash)
{
    auto* entity = static_cast<LoggingEntity*>(
        CreateEntityClassOf<LoggingEntity>(nullptr, alignof(LoggingEntity), sizeof(LoggingEntity)));
    entity->typeHash = typeHash;
    entity->className = "LoggingEntity";
    entity->parent = parentHash;
    return entity;
}

LoggingEntity::~LoggingEntity()
{
    Log("entity:Destroyed");
}

void LoggingEntity::Activate(CQMode_World*, int32_t a, int32_t b)
{
    Log("entity:Activate " + std::to_string(a) + " " + std::to_string(b));
    flags |= kFlagActive;
}

void LoggingEntity::Deactivate()
{
    Log("entity:Deactivate");
    flags &= ~kFlagActive;
}

void LoggingEntity::ResolveReferences(CQMode_World*, CQWorldNode*, uint32_t pass)
{
    Log("entity:ResolveReferences " + std::to_string(pass));
}

BehaviourFixture::BehaviourFixture(int entriesPerPage, int deleteWhenEmpty)
{
    EnsureMemorySystem();
    BehaviourLog().clear();
    if (!g_behaviourFactories.records) {
        AllocBehaviourFactoryTable(16);
        ownsTable_ = true;
    }
    RegisterBaseBehaviour();
    RegisterBehaviourClass<LoggingBehaviour>("LoggingBehaviour", 0);
    RegisterBehaviourClass<TriggerBoxStandIn>("CQBehaviourTriggerBox", 0);
    HashBehaviourKindTable();
    NodeDataPools& pools = GetNodeDataPools();
    pools.Shutdown();
    for (int i = 0; i < NodeDataPools::kPoolCount; ++i)
        pools.Pool(i)->SetDeleteMode(kSmallPoolKeepEmptyPages);
    pools.Configure(2, entriesPerPage, 0, deleteWhenEmpty, nullptr);
}

BehaviourFixture::~BehaviourFixture()
{
    NodeDataPools& pools = GetNodeDataPools();
    pools.Shutdown();
    for (int i = 0; i < NodeDataPools::kPoolCount; ++i)
        pools.Pool(i)->SetDeleteMode(kSmallPoolKeepEmptyPages);
    pools.Configure(1, kDefaultNodeEntriesPerPage, 0, 0, nullptr);
    pools.Shutdown();
    if (ownsTable_)
        FreeBehaviourFactoryTable();
    BehaviourLog().clear();
}

OwnBehaviourTable::OwnBehaviourTable(uint32_t capacity) : saved_(g_behaviourFactories)
{
    g_behaviourFactories = ClassFactoryTable{};
    if (capacity != 0)
        AllocBehaviourFactoryTable(capacity);
}

OwnBehaviourTable::~OwnBehaviourTable()
{
    FreeBehaviourFactoryTable();
    g_behaviourFactories = saved_;
}

} // namespace test_support
