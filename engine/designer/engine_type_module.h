#pragma once
// The engine's type module: the descriptors and field descriptors of the engine's own
// designer-data classes (its catalogue), registered by the world system's start-up before
// the game's and the framework's modules.

#include <cstdint>

struct FieldDescriptor;
struct TypeDescriptor;

uint32_t EngineTypeCount();
TypeDescriptor* EngineTypeDescriptors();
FieldDescriptor* EngineFieldDescriptors();

// RegisterTypeModule with the engine module's count of descriptors.
void RegisterEngineTypeModule(TypeDescriptor* table, FieldDescriptor* fields);
