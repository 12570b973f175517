#include "support/framework_action_fuzz.h"

#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/item_actions.h"
#include "framework/base/menu_flow_hooks.h"
#include "framework/base/overlay_actions.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_flow_actions.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_actions.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/string_overlay_action.h"
#include "framework/overlays/menu_system_registry.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/designer_data_writer.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

namespace {

using namespace korvex::framework::menu;

constexpr int kActionFuzzFrames = 12;
constexpr int kMaxNestedDepth = 2;
constexpr uint32_t kActionFuzzUnknownModule = 0x5eed0001;

int ActionFuzzPick(std::mt19937& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// A value of the stored stream with the tag of its kind.
struct StoredToken {
    enum Kind { kInt, kHash, kFloat, kString } kind;
    uint32_t bits = 0;
    float number = 0.0f;
};
using StoredTokens = std::vector<StoredToken>;

StoredToken IntToken(int32_t value)
{
    return StoredToken{StoredToken::kInt, uint32_t(value), 0.0f};
}
StoredToken HashToken(uint32_t value)
{
    return StoredToken{StoredToken::kHash, value, 0.0f};
}
StoredToken FloatToken(float value)
{
    return StoredToken{StoredToken::kFloat, 0, value};
}

void WriteTokens(DesignerDataWriter& data, const StoredTokens& tokens)
{
    for (const StoredToken& token : tokens) {
        switch (token.kind) {
        case StoredToken::kInt:
            data.Int(int32_t(token.bits));
            break;
        case StoredToken::kHash:
            data.Hash(token.bits);
            break;
        case StoredToken::kFloat:
            data.Float(token.number);
            break;
        case StoredToken::kString:
            data.String("x" + std::to_string(token.bits % 100));
            break;
        }
    }
}

struct ActionFuzzDraw {
    std::mt19937& random;
    const FeatureTableEntry* table;
    uint32_t tableCount;
    std::vector<uint32_t> nodeHashes;
    bool damaged = false;
    uint32_t stored = 0;
    uint32_t unknown = 0;     // well-formed entries of names or modules no table has, top level
    uint32_t unknownAll = 0;  // the same at every depth
};

void AppendList(ActionFuzzDraw& draw, StoredTokens& out, int depth, bool topLevel);

// The values of one parameter, as the designer tools write its type.
void AppendValue(ActionFuzzDraw& draw, uint32_t typeHash, StoredTokens& out, int depth)
{
    std::mt19937& random = draw.random;
    switch (typeHash) {
    case kTypeFloat: {
        const float values[] = {0.0f, 0.2f, 1.0f, -5.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity()};
        out.push_back(FloatToken(values[ActionFuzzPick(random, 0, 6)]));
        break;
    }
    case kTypeNode: {
        const int choice = ActionFuzzPick(random, 0, 3);
        const uint32_t hash = choice == 0 ? 0u
                              : choice == 1
                                  ? uint32_t(random())
                                  : draw.nodeHashes[size_t(ActionFuzzPick(random, 0, int(draw.nodeHashes.size()) - 1))];
        const int32_t scopes[] = {0, 1, 5, 6, 7, 8, 12, 13, 99, -1};
        out.push_back(HashToken(hash));
        out.push_back(IntToken(scopes[ActionFuzzPick(random, 0, 9)]));
        break;
    }
    case kTypeActionList:
        if (depth < kMaxNestedDepth && ActionFuzzPick(random, 0, 1) == 1)
            AppendList(draw, out, depth + 1, false);
        else
            out.push_back(IntToken(0));
        break;
    case kTypeExpression: {
        // An empty condition: its combinator (a count for the counting ones), its result mode
        // and no children.
        const int32_t combinator = ActionFuzzPick(random, -1, 9);
        out.push_back(IntToken(combinator));
        if (combinator >= 4 && combinator <= 6)
            out.push_back(IntToken(ActionFuzzPick(random, -1, 3)));
        out.push_back(IntToken(ActionFuzzPick(random, 0, 5)));
        out.push_back(IntToken(0));
        break;
    }
    default:
        out.push_back(IntToken(ActionFuzzPick(random, -2, 30)));
        break;
    }
}

// A block's values damaged one way; the answer is the value count the entry then claims.
int32_t Damage(ActionFuzzDraw& draw, StoredTokens& values)
{
    std::mt19937& random = draw.random;
    draw.damaged = true;
    const int32_t whole = int32_t(values.size());
    switch (ActionFuzzPick(random, 0, 3)) {
    case 0: {  // cut short, the count told or not
        const int cut = values.empty() ? 0 : ActionFuzzPick(random, 1, int(values.size()));
        values.resize(values.size() - size_t(cut));
        return ActionFuzzPick(random, 0, 1) == 0 ? whole : int32_t(values.size());
    }
    case 1: {  // values added
        const int added = ActionFuzzPick(random, 1, 3);
        for (int i = 0; i < added; ++i)
            values.push_back(IntToken(int32_t(random())));
        return ActionFuzzPick(random, 0, 1) == 0 ? whole : int32_t(values.size());
    }
    case 2:  // a value of another type
        if (!values.empty()) {
            StoredToken& token = values[size_t(ActionFuzzPick(random, 0, int(values.size()) - 1))];
            token.kind = StoredToken::Kind(ActionFuzzPick(random, 0, 3));
            token.bits = uint32_t(random());
            token.number = 3.5f;
        }
        return whole;
    default:  // a count that lies
        return ActionFuzzPick(random, -3, 60);
    }
}

// One stored entry: a framework action's, or one of a name or module no table has.
void AppendEntry(ActionFuzzDraw& draw, StoredTokens& out, int depth, bool topLevel)
{
    std::mt19937& random = draw.random;
    ++draw.stored;
    const int kind = ActionFuzzPick(random, 0, 9);
    uint32_t nameHash = 0;
    uint32_t moduleKey = kFeatureModuleFrameworkActions;
    StoredTokens values;
    bool known = true;
    if (kind == 0 || kind == 1) {
        known = false;
        nameHash = kind == 0 ? uint32_t(random()) | 1u
                             : draw.table[ActionFuzzPick(random, 1, int(draw.tableCount) - 1)].nameHash;
        if (kind == 1)
            moduleKey = kActionFuzzUnknownModule;
        const int count = ActionFuzzPick(random, 0, 4);
        for (int i = 0; i < count; ++i)
            values.push_back(IntToken(int32_t(random())));
    } else {
        const FeatureTableEntry& row = draw.table[ActionFuzzPick(random, 1, int(draw.tableCount) - 1)];
        nameHash = row.nameHash;
        std::unique_ptr<CQFunctionActionParms> instance(row.create(nullptr));
        PropertyIterator at{0, 0, PropertyRef::Init()};
        while (instance->NextProperty(&at) != 0)
            AppendValue(draw, at.current.type.typeHash, values, depth);
    }
    int32_t valueCount = int32_t(values.size());
    // The nested lists stay whole, so that a damaged block is the top level's own.
    if (depth == 0 && ActionFuzzPick(random, 0, 3) == 0)
        valueCount = Damage(draw, values);
    else if (!known) {
        ++draw.unknownAll;
        draw.unknown += topLevel ? 1 : 0;
    }
    out.push_back(HashToken(nameHash));
    out.push_back(HashToken(moduleKey));
    for (int32_t word : {-1, 1, ActionFuzzPick(random, 0, 2), 1, 1, 1, 0})
        out.push_back(IntToken(word));
    out.push_back(IntToken(valueCount + 1));
    out.push_back(HashToken(uint32_t(ActionFuzzPick(random, 0, 2))));
    out.insert(out.end(), values.begin(), values.end());
}

void AppendList(ActionFuzzDraw& draw, StoredTokens& out, int depth, bool topLevel)
{
    const int count = ActionFuzzPick(draw.random, 1, topLevel ? 6 : 2);
    out.push_back(IntToken(count));
    out.push_back(IntToken(0));
    for (int i = 0; i < count; ++i)
        AppendEntry(draw, out, depth, topLevel);
}

uint32_t CountEntries(CQActionListEntry* head)
{
    uint32_t n = 0;
    for (CQActionListEntry* at = head; at != nullptr && n < 1000; at = at->next) {
        ++n;
        if (at->next == head)
            break;
    }
    return n;
}

struct ActionFuzzFlowHooks {
    ActionFuzzFlowHooks()
        : previous(SetMenuFlowHooks(MenuFlowActionHooks())), previousItems(SetMenuItemActionHooks(MenuItemActionWork())),
          previousStrings(SetStringOverlayHooks(StringOverlayActionWork()))
    {
    }
    ~ActionFuzzFlowHooks()
    {
        SetStringOverlayHooks(previousStrings);
        SetMenuItemActionHooks(previousItems);
        SetMenuFlowHooks(previous);
    }
    MenuFlowHooks* previous;
    MenuItemActionHooks* previousItems;
    StringOverlayHooks* previousStrings;
};

} // namespace

FrameworkActionCaseResult RunFrameworkActionCase(std::mt19937& random)
{
    FrameworkActionCaseResult result;
    const auto fault = [&](const std::string& what) {
        if (result.fault.empty())
            result.fault = what;
    };
    const int32_t savedPointer = MenuPointerMode();
    test_support::g_testTicks = 1;
    bSetTickSource(&test_support::TestTicks, 1000);
    {
        ActionFuzzFlowHooks hooks;
        MenuScene scene;
        RegisterFrameworkFeatureActions();
        CQEntityClass* sectorRecord = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord;
        scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        std::vector<CQWorldNode*> nodes;
        std::vector<MenuPage*> pages;
        for (uint32_t p = 0; p < 2; ++p) {
            CQWorldNode* node = scene.Page(("FuzzPage" + std::to_string(p)).c_str());
            auto* page = new MenuPage(node);
            node->AddBehaviour(page);
            MenuScene::Set<uint32_t>(node->EntityInstance(), kPageIdKey, 10 + p);
            if (MenuFlowRecord* flow = FindMenuFlowRecord(node->EntityInstance()))
                *flow = MenuFlowRecord{{int32_t(11 - p), 10, 11, 1}};
            nodes.push_back(node);
            for (int i = 0; i < 2; ++i) {
                MenuItem* item = scene.Item(node, ("FuzzItem" + std::to_string(p) + std::to_string(i)).c_str(), 0.0f,
                                            float(i) * -60.0f);
                MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
                nodes.push_back(item->node);
            }
            CQWorldNode* component = scene.Component(node, "FuzzLogo")->node;
            MenuScene::Set<uint8_t>(component->EntityInstance(), kComponentJoinsPageKey, 1);
            nodes.push_back(component);
            page->Notify(nullptr, 0);
            pages.push_back(page);
        }
        CQWorldNode* glow = scene.Node(nullptr, "FuzzGlow", 0.0f, 0.0f, "Framework_Menu_HighLight");
        glow->AddBehaviour(new HighLight(glow));
        nodes.push_back(glow);
        nodes.push_back(scene.Node(nullptr, "FuzzStyle", 0.0f, 0.0f, "Framework_Menu_ButtonMapping"));
        nodes.push_back(scene.Node(nullptr, "FuzzFlow", 0.0f, 0.0f, "Framework_Menu_MenuFlowMapping"));
        nodes.push_back(scene.Node(nullptr, "FuzzPlain"));

        uint32_t tableCount = 0;
        const FeatureTableEntry* table = FrameworkFeatureActions(&tableCount);
        ActionFuzzDraw draw{random, table, tableCount, {}};
        for (CQWorldNode* node : nodes) {
            draw.nodeHashes.push_back(node->NameHash());
            scene.World().Name(node, node->NameHash());
        }
        StoredTokens tokens;
        AppendList(draw, tokens, 0, true);
        result.stored = draw.stored;
        result.damaged = draw.damaged;
        DesignerDataWriter data(true);
        WriteTokens(data, tokens);
        std::vector<uint8_t> bytes = data.Bytes();
        bytes.shrink_to_fit();

        CQDataReader reader;
        reader.StartStream(bytes.data(), bytes.size());
        reader.flags |= CQDataReader::kFlagHashedNames;
        const char* end = reinterpret_cast<const char*>(bytes.data() + bytes.size());
        const int32_t count = reader.ReadInt();
        CQActionListEntry* list = ReadActionList(&reader, "fuzzed", count, nullptr);
        result.made = CountEntries(list);
        result.skipped = reader.skippedFeatures;
        if (reader.cursor > end)
            fault("the reader went past its bytes");
        if (reader.status != 0 && reader.status != CQDataReader::kStatusRanOut)
            fault("the reader ended in an unknown state");
        bool disabled = false;
        for (CQActionListEntry* at = list; at != nullptr;) {
            const bool ours = at->feature >= table + 1 && at->feature < table + tableCount;
            if (!ours || std::string(at->GetName()) != at->feature->name)
                fault("an entry that is not the framework table's row");
            disabled = disabled || (at->flags & kActionDone) != 0;
            at = at->next != list ? at->next : nullptr;
        }
        if (!draw.damaged) {
            if (reader.cursor != end || reader.status != 0)
                fault("a whole list was not read to its end");
            if (result.made != uint32_t(count) - draw.unknown || result.skipped != draw.unknownAll)
                fault("a whole list lost or gained entries");
            if (disabled)
                fault("a whole entry was disabled");
        }

        if (list != nullptr)
            BindActionList(list, &scene.World(), nodes[0]);
        FrameworkSectorList sectors;
        sectors.sectors[sectors.count++] = scene.Sector();
        {
            MenuSystem system(nullptr, &sectors, &scene.eventSource, kFrameworkAllocMainMenu, "Main Menus", 50);
            test_support::FakeController pad;
            korvex::framework::user::CUserLocal user;
            user.BindInput(&pad, nullptr, nullptr);
            MenuInputSet inputs;
            inputs.Add({&user, &pad, nullptr});
            const MoveToPageMessage open(10, &user, 0);
            scene.eventSource.Broadcast(&open, 1);
            for (int frame = 0; frame < kActionFuzzFrames; ++frame) {
                test_support::g_testTicks += 50;
                CQWorldNode* node = nodes[size_t(ActionFuzzPick(random, 0, int(nodes.size()) - 1))];
                CUser* acting = ActionFuzzPick(random, 0, 2) != 0 ? &user : nullptr;
                const CQFrameworkActionContext context(system.Runner(), acting, node, nullptr, nullptr);
                if (list != nullptr)
                    system.Runner()->Run(list, context, ActionFuzzPick(random, 0, 1));
                system.Update(&inputs, 1);
            }
            // The set's runner goes with it, before the lists it ran.
        }
        if (MenuSystemRegistry::Get() != nullptr)
            fault("the registry outlived the set");
        if (list != nullptr) {
            ActionListUnbind(list);
            DestroyActionList(list);
        }
        for (MenuPage* page : pages)
            page->menuSystem = nullptr;
        scene.Sector()->entityInstance = nullptr;
        sectorRecord->Release();
    }
    bSetTickSource(nullptr, 0);
    MenuPointerMode() = savedPointer;
    return result;
}

} // namespace test_support
