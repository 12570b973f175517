#pragma once
// What the tests of the stock players, the roller ball and the stock cameras share: a world
// with one sector, a pad node whose controller behaviour holds one controller with two sticks
// (channels 0 and 1 walk, 2 and 3 look, 4 and 7 jump, 6 and 8 spare), player nodes with a moving transform, a
// settings instance of a designer class written by key, and the recording physics.

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/behaviours/control_behaviours.h"
#include "engine/core/controller.h"
#include "engine/designer/action_list.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "support/character_port_recorder.h"
#include "support/engine_services.h"
#include "support/fake_input.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/ref_counted_classes.h"
#include "support/test_world.h"

namespace stock_test {

constexpr uint32_t kPadName = 0x7ad0c0de;
constexpr uint32_t kKeyController = 0x515a6fdf;  // m_controller, in every class here

// Keys of the players' settings classes.
constexpr uint32_t kKeyJumpHeight = 0x4497e9ef;   // m_jumpheight
constexpr uint32_t kKeyMaxSpeed = 0xc15de9ec;     // m_runspeed
constexpr uint32_t kKeyLandActions = 0x7bd0ae02;  // the first-person player's land list

constexpr int kWalkX = 0;
constexpr int kWalkY = 1;
constexpr int kLookX = 2;
constexpr int kLookY = 3;
constexpr int kJump = 4;
constexpr int kThirdPersonJump = 7;
constexpr int kChannelCount = 9;

inline const ControllerChannelDesc kPadChannels[kChannelCount] = {
    {"WalkX", "", 4, 0, 0, 0, 1}, {"WalkY", "", 4, 0, 0, 0, 1}, {"LookX", "", 4, 0, 0, 0, 1},
    {"LookY", "", 4, 0, 0, 0, 1}, {"Jump", "", 4, 0, 0, 0, 1},  {"Spare5", "", 4, 0, 0, 0, 1},
    {"Spare6", "", 4, 0, 0, 0, 1}, {"Leap", "", 4, 0, 0, 0, 1},  {"Spare8", "", 4, 0, 0, 0, 1},
};

class StockTest : public testing::Test {
protected:
    StockTest() : fixture_(64)
    {
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterControlBehaviours();
    }
    ~StockTest() override
    {
        // The lists are the test's: the instances must not let them go as well.
        for (const auto& [instance, at] : listSettings_)
            std::memset(instance->Attributes() + at, 0, sizeof(void*));
        for (CQEntityClass* instance : instances_)
            instance->Release();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        for (CQWorldNode* node : nodes_) {
            node->SimulationObject() = nullptr;
            node->Release();
        }
        for (SimulationObjectBase* object : objects_)
            delete object;
        biDestroyAllMaps();
        ClearTypeModules();
    }

    CQWorldNode* Node(Transform* transform)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        if (transform != nullptr) {
            node->SetTransform(transform, 0);
            transform->Release(0);
        }
        nodes_.push_back(node);
        return node;
    }
    // The pad node with its controller behaviour and one controller; null pieces on request.
    CQController* Pad(bool withBehaviour = true, bool withController = true)
    {
        CQWorldNode* node = Node(new Transform(0));
        world_.Name(node, kPadName);
        if (!withBehaviour)
            return nullptr;
        auto* behaviour = static_cast<CQBehaviourController*>(
            CQBehaviour::Create(CQBehaviourController::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(behaviour, nullptr);
        node->AddBehaviour(behaviour);
        if (!withController)
            return nullptr;
        auto* controller = new CQController();
        controller->Bind(0, kChannelCount, kPadChannels, nullptr);
        controller->SetStick(0, kWalkX, kWalkY, 1.0f);
        controller->SetStick(1, kLookX, kLookY, 1.0f);
        behaviour->controllers[0] = controller;
        pad_ = controller;
        return controller;
    }
    // Channel values as shares of full scale, then the sticks brought up to date.
    void Input(float walkX, float walkY, float lookX, float lookY, bool jump = false)
    {
        const float shares[] = {walkX, walkY, lookX, lookY};
        for (int i = 0; i < 4; ++i)
            pad_->Channel(i)->value = int32_t(shares[i] * float(pad_->Channel(i)->maximum));
        for (int channel : {kJump, kThirdPersonJump}) {
            pad_->Channel(channel)->edgeCode = jump ? kEdgePress : kEdgeNone;
            pad_->Channel(channel)->value = jump ? 1 : 0;
        }
        pad_->Update();
    }
    // A fresh instance of the designer class, with the pad named as its controller when it has one.
    CQEntityClass* Settings(const char* className)
    {
        settingsClass_ = HashName(className);
        CQEntityClass* instance = CreateEntityClassInstance(FindTypeDescriptor(settingsClass_, nullptr), nullptr, 0,
                                                            nullptr);
        EXPECT_NE(instance, nullptr);
        instances_.push_back(instance);
        if (EngineCatalogueFieldOffset(settingsClass_, kKeyController, kNativePointerWidth) >= 0)
            Put(instance, kKeyController, NodeValue{kPadName, 0, nullptr});
        return instance;
    }
    template <class T>
    void Put(CQEntityClass* instance, uint32_t key, T value)
    {
        const int32_t at = EngineCatalogueFieldOffset(settingsClass_, key, kNativePointerWidth);
        ASSERT_GE(at, 0) << std::hex << key;
        std::memcpy(instance->Attributes() + at, &value, sizeof value);
    }
    // An action list owned by the test, put in the instance's setting.
    void PutList(CQEntityClass* instance, uint32_t key, CQActionListEntry* list)
    {
        lists_.push_back(list);
        Put(instance, key, list);
        listSettings_.emplace_back(instance, EngineCatalogueFieldOffset(settingsClass_, key, kNativePointerWidth));
    }
    SimulationObjectBase* Simulate(CQWorldNode* node)
    {
        auto* object = new SimulationObjectBase(node);
        node->SimulationObject() = object;
        objects_.push_back(object);
        return object;
    }
    template <class T>
    T* Attach(CQWorldNode* node, CQEntityClass* settings)
    {
        auto* behaviour = static_cast<T*>(CQBehaviour::Create(T::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(behaviour, nullptr);
        node->AddBehaviour(behaviour);
        if (settings != nullptr)
            behaviour->SetEntityInstance(settings);
        return behaviour;
    }

    test_support::BehaviourFixture fixture_;
    test_support::ScopedRefCountedClasses classes_;
    test_support::RecordingEngineServices services_;
    test_support::FakeClock clock_;
    test_support::FakeDevices devices_;
    test_support::RecordingCharacterPort physics_;
    test_support::TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    CQController* pad_ = nullptr;
    uint32_t settingsClass_ = 0;
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> instances_;
    std::vector<CQActionListEntry*> lists_;
    std::vector<std::pair<CQEntityClass*, int32_t>> listSettings_;
    std::vector<SimulationObjectBase*> objects_;
};

} // namespace stock_test
