#pragma once
// The game's type module: the descriptors of the game's designer-data classes, registered
// after the engine's and the framework's modules, so that a class name the game shares with
// them resolves to the game's descriptor. The module holds the level description the level
// list reads and the game's designer classes (the player's, its settings and looks, and the
// solo pages' data after a framework menu page's), whose fields lie at the offsets their
// descriptors give: the designer tools' at pointer width 4, Node values grown at width 8.

#include <cstdint>

struct FieldDescriptor;
struct TypeDescriptor;

constexpr uint32_t kLevelDescriptionClassHash = 0x35359fb6;  // LevelDescription

// Where the game designer class's field with the key (its own or inherited) lies in its
// attribute block at the pointer width (4 or 8); -1 for a class or field the module lacks.
int32_t GameDesignerFieldOffset(uint32_t classHash, uint32_t key, uint32_t pointerWidth);
// The class's attribute block at the pointer width; 0 for a class the module lacks.
uint32_t GameDesignerBlockSize(uint32_t classHash, uint32_t pointerWidth);
// The element count of the game designer class's field with the key (its own or a game base's):
// a String's characters, terminator included, 1 for any other field; 0 for a class or field
// the module lacks (an engine or framework base's field among them).
uint32_t GameDesignerFieldCount(uint32_t classHash, uint32_t key);

uint32_t GameTypeCount();
TypeDescriptor* GameTypeDescriptors();
FieldDescriptor* GameFieldDescriptors();
void RegisterGameTypeModule();
