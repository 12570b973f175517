#pragma once
// The online menu world "w_Online" as our tools would make it: one sector carrying
// OnlineMenuSectorSteam (a second one when asked) whose references name the match-type list
// "MainMenu", the message list "ErrorMsg" and the button "Button1"; the lists' controller node
// "Pad" (a controller of one map whose channels have no bindings: tests set their states), each
// list's item template (a string overlay placed at y = 100, 20 high) and frame (an overlay
// set), a child button of the match-type list for its select channel with its label and
// background, and the node "TOBack". The sector's text table asset "OnlineStrings" is acquired
// from any package; the texts it should hold are the plan's (a test binds them to the handle).

#include "support/framework_worlds.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct OnlineMenuWorldPlan {
    int menuSectors = 1;
    // Channels of the match-type list (the message list's are the same).
    int32_t upDown = 0;
    int32_t leftRight = 1;
    int32_t forward = 2;
    int32_t back = 3;
    int32_t invite = 4;
    // The select button's action id (the forward channel unless changed).
    int32_t buttonChannel = 2;
    // 1: the controller has a map per pad.
    int32_t allPads = 0;
    float templateY = 100.0f;
    float templateHeight = 20.0f;
    // Texts of the menu text table: id and text.
    std::vector<std::pair<uint32_t, std::u16string>> strings = {{0xead811ea, u"Select"}, {0xe35a2a84, u"Back"}};
    // The class the references' first list node carries (another reference-point class binds
    // nothing).
    std::string mainMenuClass = "CQWorldNodeOnlineMenu";
};

// Channels the controller's map has.
constexpr int kOnlineMenuWorldChannels = 6;

FrameworkWorldRecord OnlineMenuWorld(const OnlineMenuWorldPlan& plan = {});
// Both packages of the world under the folder ("packages\\w_online_..."): the world file, and
// the reference package of its designer classes (the text table an acquired Asset).
std::map<std::string, Bytes> OnlineMenuWorldPackages(const OnlineMenuWorldPlan& plan, const std::string& folder);

} // namespace test_support
