#pragma once
// Level and world tables as the world selection page's designer data holds them: rows of
// `LevelDescription` (96 bytes of fields) and `WorldLevelDescription` (36 bytes), written field
// by field at their offsets, with the save block at its new-game values beside them.

#include "engine/designer/entity_class.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct LevelRowRecipe {
    int32_t world = 0;
    bool inSequence = true;
    uint32_t t1 = 3000, t2 = 2000, t3 = 1000;
    std::string worldName = "w_Level";
    int32_t board = 0;
    int32_t modeInfo = 0;
    bool noModeInfo = false;
    int32_t cell = 0;
    uint32_t title = 0, secondTitle = 0, titleTable = 0;
};

struct WorldRowRecipe {
    int32_t world = 0;
    int32_t helmetsNeeded = 0;
    uint32_t nameTable = 0, nameId = 0;
};

// Owns its rows; the list it hands out reads them in place.
class SoloTables {
public:
    SoloTables();
    ~SoloTables();
    SoloTables(const SoloTables&) = delete;
    SoloTables& operator=(const SoloTables&) = delete;

    // The row's field block (written from the recipe; a test may damage it further).
    uint8_t* AddLevel(const LevelRowRecipe& recipe);
    uint8_t* AddWorld(const WorldRowRecipe& recipe);
    // Raw rows of the tables' sizes, zeroed.
    uint8_t* AddRawLevel();
    uint8_t* AddRawWorld();
    // A row slot without an instance.
    void AddEmptyLevel();

    const CQEntityClassList* Levels() const { return &levels_; }
    const CQEntityClassList* Worlds() const { return &worlds_; }

private:
    CQEntityClass* Make(TypeDescriptor* descriptor);
    void Sync();

    TypeDescriptor levelDescriptor_{};
    TypeDescriptor worldDescriptor_{};
    std::vector<CQEntityClass*> levelRows_;
    std::vector<CQEntityClass*> worldRows_;
    CQEntityClassList levels_;
    CQEntityClassList worlds_;
};

} // namespace test_support
