#pragma once
// The framework's worlds as our tools would make them: w_BootLoad, w_Global, w_Menu,
// w_Transition, w_FrontEnd, w_GameLevel and w_GameCommon, each a world file whose sectors and
// nodes carry Framework_* designer data, with the data's entity-class resources in the world's
// reference package. Tests change the records (values, missing or extra sectors, boot-state
// nodes) before the packages are built.
//
// Also the stand-in for the transition system until it exists: a listener on EventSourceTransitions
// that answers every TransitionRequestMessage with a TransitionCoveredMessage.

#include "support/designer_data_writer.h"
#include "support/package_writer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CMessageDispatcher;
class Delegate;

namespace test_support {

// One value of a designer record: the field's key, its property type (kPropEnum, kPropByteBool,
// kPropFloat, ...) and its value. A Float is written as a float, a UInt8 as a byte, a Node as the
// node's name hash (intValue) and its scope, an AssetAttribute as two hashes (intValue, scope), a
// String as its text (intValue: the field's buffer size, 32 when 0), an ActionList as its stored
// actions, every other type as an integer.
struct DesignerValue {
    uint32_t key = 0;
    uint8_t type = 0;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    int32_t scope = 0;
    std::string text = {};
    std::vector<StoredActionRecord> actions = {};
};

// A designer-data record: its class and the values the designer set; the class's defaults
// stand for the others. An empty class name means no record.
struct DesignerRecord {
    std::string className;
    std::vector<DesignerValue> values;
    // The resource name of the record's entity class in the reference package; empty: the
    // class name.
    std::string resourceName;
};

struct FrameworkNodeRecord {
    std::string name;
    DesignerRecord data;
    // "dummy", or a behaviour kind's short name with the node's behaviour data.
    std::string kind = "dummy";
    std::function<void(DesignerDataWriter&)> behaviourData;
    // The node's behaviour class by name; empty: the kind's (or the data's runtime class).
    std::string className;
    std::vector<FrameworkNodeRecord> children;
    // 1: the node is renderable and its record carries render information.
    int32_t allocationFlag = 0;
    // With placed set, a node with a behaviour gets a transform at the position.
    bool placed = false;
    float position[3] = {};
};

struct FrameworkSectorRecord {
    std::string name = "World";
    DesignerRecord data;
    std::vector<FrameworkNodeRecord> nodes;
};

struct FrameworkWorldRecord {
    std::string name;  // "w_Global", ...
    std::vector<FrameworkSectorRecord> sectors;
    // More resources of the world's reference package, the one that stays while the world lives
    // (string tables, ...), added after the designer-data classes.
    std::function<void(PackageWriter&)> referencePackageResources;
};

// Field keys of the records the framework reads.
constexpr uint32_t kAddsMenuPagesKey = 0x3e1a034e;      // m_AddMenuPages (FrontEnd, GameLevel, Game)
constexpr uint32_t kBootTransitionKindKey = 0x154e84e6;  // Framework_BootLoad_Mode's transition kind
constexpr uint32_t kBootSecondSettingKey = 0xcf4204d5;   // Framework_BootLoad_Mode's second enumeration
constexpr uint32_t kBootStateBuildsStackKey = 0xfb7c9e24;  // Framework_BootState: build the stack
constexpr uint32_t kProjectSeparateGameLevelKey = 0xe89e295a;  // Framework_ProjectSettings, bit 1

// The seven worlds, each with one sector "World" carrying its mode's settings class:
// BootLoad (Framework_BootLoad_Mode, with nodes "ProjectSettings", "DefaultSettings" and
// "DebugSettings" carrying those classes and no boot states), Global, Menu, Transition,
// FrontEnd, GameLevel, GameCommon (Framework_Game_Mode).
FrameworkWorldRecord BootLoadWorld();
FrameworkWorldRecord GlobalWorld();
FrameworkWorldRecord MenuWorld();
FrameworkWorldRecord TransitionWorld();
FrameworkWorldRecord FrontEndWorld();
FrameworkWorldRecord GameLevelWorld();
FrameworkWorldRecord GameCommonWorld();
std::vector<FrameworkWorldRecord> StandardFrameworkWorlds();

// The Global world with the screen's nodes: "ScreenRender" (Framework_ScreenRender_Properties
// naming "FullFade" and, with overlayFade, "OverlayFade") with "Reporter" below it
// (Framework_StateReporter naming "LineTemplate" and "Background", a "containeroverlay"
// behaviour), "FullFade" and "OverlayFade" ("overlayset" behaviours), "LineTemplate"
// ("stringoverlay") and "Background" ("containeroverlay"). The test registers classes for
// those kinds.
FrameworkWorldRecord GlobalWorldWithScreen(bool overlayFade = true, bool reporter = true);
// The instance record a node's designer data is written as, for records inside behaviour data
// (a data table's rows); an AssetAttribute value is {intValue, scope} as two hashes. The
// reference package names a row's class only when a node or sector record uses it too.
std::function<void(DesignerDataWriter&)> DesignerRecordWriter(const DesignerRecord& record);
// A designer Node value naming a node by name (scope 0).
DesignerValue NodeValueNamed(uint32_t key, const std::string& nodeName);
// Designer values of one word (of the given property type), a float and a text.
DesignerValue WordValue(uint32_t key, uint8_t type, int32_t value);
DesignerValue FloatValue(uint32_t key, float value);
DesignerValue TextValue(uint32_t key, const std::string& text);

// A node of the BootLoad world's main sector carrying Framework_BootState (with the flag for
// building the mode stack) and, when kind is not "dummy", that behaviour.
FrameworkNodeRecord BootStateNode(const std::string& name, bool buildsStack, const std::string& kind = "dummy",
                                  std::function<void(DesignerDataWriter&)> behaviourData = {});

// The world file of a world in either encoding.
Bytes FrameworkWorldFile(const FrameworkWorldRecord& world, bool binary);
// The world's reference package: one entity-class resource ("REFD") per class its records use,
// naming the fields that the records set.
Bytes FrameworkReferencePackage(const FrameworkWorldRecord& world);

// Both packages of each world under the names the world asks for, in the folder the framework
// names worlds from (GetFrameworkWorldPath: "packages" by default), lower-cased and without
// ".pc": "packages\\w_global_zvtm", "packages\\w_global_refm", ...
std::map<std::string, Bytes> FrameworkWorldPackages(const std::vector<FrameworkWorldRecord>& worlds,
                                                    const std::string& folder, bool binary);
// The same packages written as files "<name>.pc" into the directory, without the folder part
// of their names (the framework world path then names the directory). False when one could
// not be written.
bool WriteFrameworkWorldPackages(const std::vector<FrameworkWorldRecord>& worlds, const std::string& directory,
                                 bool binary);

// Answers every TransitionRequestMessage on EventSourceTransitions with a TransitionCoveredMessage
// (transition none) on the same source, at once, while it is attached. Attach after the Global
// mode has created the event sources (or again when they were made anew).
class TransitionCoverResponder {
public:
    TransitionCoverResponder();
    ~TransitionCoverResponder();
    TransitionCoverResponder(const TransitionCoverResponder&) = delete;
    TransitionCoverResponder& operator=(const TransitionCoverResponder&) = delete;

    // False when EventSourceTransitions does not exist.
    bool Attach();
    void Detach();
    // The requests answered, by kind, in order.
    const std::vector<int32_t>& Requests() const { return requests_; }

private:
    static void OnRequest(const Delegate* message, void* context);

    std::unique_ptr<CMessageDispatcher> listener_;
    std::vector<int32_t> requests_;
};

} // namespace test_support
