#pragma once
// The resource types that packages carry (0-36, each with a four-letter code, a name, a
// fix-up and a release handler and a place in the fix-up order) and the run-time handle
// types 37-44 that never occur in package files.

#include <cstdint>

#include "platform/kernel/files/resource_registry.h"

// The kernel's type table gives each packaged type its code (bkResourceTypeCode,
// bkResourceTypeIndex) and its place in the fix-up order (kResourceFixupOrder).
constexpr int kPackageResourceTypes = kResourceTypeCount;
constexpr int kResourceTypeNames = 45;

extern const char* const kResourceTypeNameTable[kResourceTypeNames];

const char* ResourceTypeName(int type);
// False for the display types, whose fix-up is skipped while the display does not render.
bool ResourceTypeFixedWithoutRendering(int type);
// Installs the handlers this layer owns (string tables and user-properties tables), the
// collision meshes' (with their section hook), the
// display's (vertex formats and shaders) and the defaults for every other type.
void InstallResourceTypeHandlers();
void RemoveResourceTypeHandlers();
// The entity-class resources' loader and release handler, installed while the world system
// runs, and taken away again.
void InstallEntityClassResourceHandlers();
void RemoveEntityClassResourceHandlers();
