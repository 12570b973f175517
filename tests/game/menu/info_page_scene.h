#pragma once
// A menu scene for the game's information and ranking pages: the game's designer classes
// registered, records of them made and released, a string table found through the menus'
// hooks, tables of rows made of a designer class, texture resources standing for pictures, the
// framework's event sources and game events, and the frame time put back after.

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_user_hooks.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/events.h"
#include "support/menu_fixture.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace info_pages_tests {

constexpr uint32_t kInfoTable = 0x1f0a7b1e;

// The string table of the scene: id n's text is given by the test.
class InfoStrings : public MenuUserHooks {
public:
    explicit InfoStrings(const std::vector<test_support::StoredStringEntry>& entries)
        : table_(new StringTableResource(0, kInfoTable)), previous_(SetMenuUserHooks(this))
    {
        bytes_ = test_support::StringTableRecord(entries);
        made_ = FixupStringTableResource(nullptr, "", kInfoTable, nullptr, bytes_.data(), uint32_t(bytes_.size()));
        table_->table = reinterpret_cast<StringTableData*>(made_);
    }
    ~InfoStrings() override
    {
        SetMenuUserHooks(previous_);
        table_->table = nullptr;
        table_->Release();
        if (made_ != nullptr)
            bkFreeResource(made_);
    }
    InfoStrings(const InfoStrings&) = delete;
    InfoStrings& operator=(const InfoStrings&) = delete;
    CQResource* StringTable(uint32_t nameHash) override
    {
        return nameHash == kInfoTable || (alias != 0 && nameHash == alias) ? table_ : nullptr;
    }
    StringTableResource* Table() const { return table_; }
    // A second name the table answers to (0: none).
    uint32_t alias = 0;

private:
    test_support::Bytes bytes_;
    StringTableResource* table_;
    MenuUserHooks* previous_;
    bkResource* made_ = nullptr;
};

inline std::u16string ShownText(CQWorldNode* node)
{
    auto* overlay = static_cast<korvex::overlay::BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(node));
    std::u16string shown;
    for (const char16_t* at = overlay != nullptr ? overlay->Text() : nullptr; at != nullptr && *at != 0; ++at)
        shown += *at;
    return shown;
}

inline CQResource* ShownPicture(CQWorldNode* node)
{
    auto* overlay = static_cast<korvex::overlay::BehaviourTextureOverlay*>(korvex::overlay::NodeOverlay(node));
    return overlay != nullptr ? reinterpret_cast<CQResource*>(overlay->texture) : nullptr;
}

inline bool IsShown(CQWorldNode* node)
{
    return node != nullptr && (node->Flags() & kNodeShown) != 0;
}

class InfoPageScene {
public:
    InfoPageScene()
    {
        RegisterGameTypeModule();
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        CreateFrameworkEventSources();
        bkInitEvents();
        RegisterGameEvents();
        savedDelta_ = timedelta;
    }
    ~InfoPageScene()
    {
        timedelta = savedDelta_;
        for (CQEntityClassList* list : lists_) {
            list->instances = nullptr;
            list->count = 0;
        }
        for (CQEntityClass* record : records_)
            record->Release();
        for (CQTextureResource* picture : pictures_)
            picture->Release();
        UnregisterGameEvents();
        bkShutdownEvents();
        DestroyFrameworkEventSources();
    }
    InfoPageScene(const InfoPageScene&) = delete;
    InfoPageScene& operator=(const InfoPageScene&) = delete;

    // A record of the game's designer class, released with the scene.
    CQEntityClass* Record(const char* className)
    {
        const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className), nullptr);
        EXPECT_NE(descriptor, nullptr) << className;
        if (descriptor == nullptr)
            return nullptr;
        CQEntityClass* record = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        records_.push_back(record);
        return record;
    }
    // A page node whose data is a record of the class, with the page id.
    CQWorldNode* PageNode(const char* name, const char* dataClass, uint32_t pageId)
    {
        CQWorldNode* node = menus.Page(name);
        CQEntityClass* record = Record(dataClass);
        records_.pop_back();  // the node releases it
        CQEntityClass* plain = node->EntityInstance();
        node->EntityInstance() = record;
        plain->Release();
        test_support::MenuScene::Set<uint32_t>(record, korvex::framework::menu::kPageIdKey, pageId);
        return node;
    }
    // A table whose rows are records of the class (the scene owns both).
    CQEntityClassList* Table(const char* rowClass, int32_t rows)
    {
        lists_.push_back(new CQEntityClassList());
        rowStore_.emplace_back();
        for (int32_t r = 0; r < rows; ++r)
            rowStore_.back().push_back(Record(rowClass));
        lists_.back()->instances = rowStore_.back().data();
        lists_.back()->count = uint32_t(rows);
        owned_.emplace_back(lists_.back());
        return lists_.back();
    }
    CQTextureResource* Picture(const std::string& name)
    {
        pictures_.push_back(new CQTextureResource(0, HashName(name.c_str())));
        return pictures_.back();
    }
    CQWorldNode* Text(CQWorldNode* parent, const char* name) { return menus.StringOverlay(parent, name)->node; }
    CQWorldNode* Texture(CQWorldNode* parent, const char* name) { return menus.TextureOverlay(parent, name)->node; }

    test_support::MenuScene menus;

private:
    std::vector<CQEntityClass*> records_;
    std::vector<CQEntityClassList*> lists_;
    std::vector<std::unique_ptr<CQEntityClassList>> owned_;
    std::vector<std::vector<CQEntityClass*>> rowStore_;
    std::vector<CQTextureResource*> pictures_;
    float savedDelta_ = 0.0f;
};

} // namespace info_pages_tests
