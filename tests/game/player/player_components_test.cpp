// The component list and the kinds' records: exact and kind finds, removal, and the passes in
// list order; the look's resource-group reference.

#include "game/player/player_components.h"
#include "game/player/wendral_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PassLog {
    std::vector<std::string> calls;
};

class LoggedComponent : public PlayerComponent {
public:
    LoggedComponent(const PlayerComponentType* type, const char* name, PassLog* log) : type_(type), name_(name), log_(log) {}
    ~LoggedComponent() override { log_->calls.push_back(std::string("delete ") + name_); }
    const PlayerComponentType* GetTypeRecord() const override { return type_; }
    void PassA() override { log_->calls.push_back(std::string("A ") + name_); }
    void PassC() override { log_->calls.push_back(std::string("C ") + name_); }

private:
    const PlayerComponentType* type_;
    const char* name_;
    PassLog* log_;
};

const PlayerComponentType kMovementKind = {&kPlayerComponentType, player_component_ids::kMovement};

TEST(PlayerComponentList, FindsByExactIdOrAlongTheParents)
{
    PassLog log;
    LoggedComponent movement(&kMovementKind, "movement", &log);
    LoggedComponent human(&kHumanInputComponentType, "human", &log);
    PlayerComponentList list;
    list.Append(&movement);
    list.Append(&human);
    EXPECT_EQ(list.FindById(player_component_ids::kInput), nullptr) << "no component is the abstract kind";
    EXPECT_EQ(list.FindByKind(player_component_ids::kInput), &human);
    EXPECT_EQ(list.FindByKind(player_component_ids::kControl), &human);
    EXPECT_EQ(list.FindByKind(player_component_ids::kRoot), &movement) << "the first in list order";
    EXPECT_EQ(list.FindById(player_component_ids::kHumanInput), &human);
    EXPECT_EQ(list.FindById(kMovementKind), &movement);
    EXPECT_EQ(list.FindById(player_component_ids::kAIInput), nullptr);
    list.Clear();
}

TEST(PlayerComponentList, RemoveKeepsHeadAndTailAndIgnoresStrangers)
{
    PassLog log;
    LoggedComponent a(&kMovementKind, "a", &log);
    LoggedComponent b(&kMovementKind, "b", &log);
    LoggedComponent c(&kMovementKind, "c", &log);
    LoggedComponent stranger(&kMovementKind, "stranger", &log);
    PlayerComponentList list;
    for (PlayerComponent* component : {static_cast<PlayerComponent*>(&a), static_cast<PlayerComponent*>(&b),
                                       static_cast<PlayerComponent*>(&c)})
        list.Append(component);
    list.Remove(&stranger);
    EXPECT_EQ(list.Count(), 3);
    list.Remove(&c);  // the tail
    list.Append(&stranger);
    list.Remove(&a);  // the head
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0), &b);
    EXPECT_EQ(list.At(1), &stranger);
    list.ForEachPassA();
    list.ForEachPassC();
    const std::vector<std::string> expected = {"A b", "A stranger", "C b", "C stranger"};
    EXPECT_EQ(log.calls, expected);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(PlayerComponentList, DeleteAllDeletesInListOrder)
{
    PassLog log;
    PlayerComponentList list;
    list.Append(new LoggedComponent(&kMovementKind, "first", &log));
    list.Append(new LoggedComponent(&kHumanInputComponentType, "second", &log));
    list.DeleteAll();
    const std::vector<std::string> expected = {"delete first", "delete second"};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(list.Count(), 0);
}

struct LookCase {
    int32_t variant;
    int32_t group;
    int32_t reference;
};

// Rows 1, 0, 3, 2 for variants 0-3; another variant reads reference 0; a group outside 0-3 none.
TEST(PlayerLook, ReferenceOfVariantAndGroup)
{
    const LookCase cases[] = {{0, 0, 4}, {1, 2, 2}, {2, 1, 13}, {3, 3, 11}, {7, 2, 0}, {-1, 0, 0}, {0, 4, -1}, {1, -1, -1}};
    for (const LookCase& c : cases)
        EXPECT_EQ(PlayerLookReference(c.variant, c.group), c.reference) << c.variant << ", " << c.group;
}

} // namespace
