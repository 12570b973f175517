#pragma once
// The game's type module: the descriptors of the game's designer-data classes, registered
// after the engine's and the framework's modules, so that a class name the game shares with
// them resolves to the game's descriptor. The module starts with the level description the
// level list reads; the game's other designer classes join it as they are built.

#include <cstdint>

struct FieldDescriptor;
struct TypeDescriptor;

constexpr uint32_t kLevelDescriptionClassHash = 0x35359fb6;  // LevelDescription

uint32_t GameTypeCount();
TypeDescriptor* GameTypeDescriptors();
FieldDescriptor* GameFieldDescriptors();
void RegisterGameTypeModule();
