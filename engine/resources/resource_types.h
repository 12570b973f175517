#pragma once
// The resource types that packages carry (0-36, each with a four-letter code, a name, a
// fix-up and a release handler and a place in the fix-up order) and the run-time handle
// types 37-44 that never occur in package files.

#include <cstdint>

constexpr int kPackageResourceTypes = 37;
constexpr int kResourceTypeNames = 45;

// Codes in file order: the first letter in the lowest byte.
extern const uint32_t kResourceTypeCodes[kPackageResourceTypes];
extern const char* const kResourceTypeNameTable[kResourceTypeNames];
extern const int kResourceTypeFixupOrder[kPackageResourceTypes];

// -1 for an unknown code: such a resource is neither fixed up nor released.
int ResourceTypeOfCode(uint32_t code);
const char* ResourceTypeName(int type);
// False for the display types, whose fix-up is skipped while the display does not render.
bool ResourceTypeFixedWithoutRendering(int type);
// Installs the handlers this layer owns (string tables and user-properties tables) and
// the defaults for every other type.
void InstallResourceTypeHandlers();
void RemoveResourceTypeHandlers();
