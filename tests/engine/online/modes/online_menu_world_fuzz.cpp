#include "online_menu_world_fuzz.h"

#include "online_menu_world_fixture.h"

namespace resource_tests {
namespace online_menu_world {

namespace {

class OnlineMenuWorldFuzzRun : public OnlineMenuWorldRun {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
};

} // namespace

std::string RunOnlineMenuWorldDamageCase(std::mt19937& random)
{
    OnlineMenuWorldFuzzRun run;
    run.Begin();
    const std::string fault = run.RunDamage(random);
    run.End();
    return fault;
}

} // namespace online_menu_world
} // namespace resource_tests
