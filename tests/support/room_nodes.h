#pragma once
// Room nodes for the world files our writer makes, and the action their enter and exit lists
// fire: the test module's record action, which logs its tag when it runs.

#include "engine/features/feature_fixture.h"
#include "support/designer_data_writer.h"
#include "support/room_portal_writer.h"
#include "support/world_writer.h"

#include <cstdint>
#include <string>

namespace test_support {

inline NodeRecord RoomNode(const std::string& name, RoomRecord room = {})
{
    NodeRecord node;
    node.kind = "room";
    node.name = name;
    node.behaviourData = [room](DesignerDataWriter& out) { WriteRoom(out, room); };
    return node;
}

inline StoredActionRecord Fires(int32_t tag)
{
    StoredActionRecord action;
    action.nameHash = feature_test::kRecordHash;
    action.moduleKey = feature_test::kTestModule;
    action.layoutId = feature_test::kRecordLayout;
    action.valueCount = 4;
    action.values = [tag](DesignerDataWriter& data) { data.Int(tag).Float(0.0f).Hash(0).Int(0); };
    return action;
}

} // namespace test_support
