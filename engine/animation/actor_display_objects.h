#pragma once
// The display objects the actor library draws with: the built-in vertex formats (two variants
// each) and shader pairs 0..41, which the display makes with its device, and the library's own
// 36-byte vertex declaration for CPU-skinned vertices. The display runs the hooks when it first
// creates the device and when it closes; bInitActors installs them.

#include <cstdint>

struct bdVertexFormat;

// The CPU-skinned vertex: position, normal, packed colour, one texture coordinate.
constexpr uint32_t kActorVertexSize = 36;
constexpr uint8_t kActorVertexPosition = 0;
constexpr uint8_t kActorVertexNormal = 12;
constexpr uint8_t kActorVertexColour = 24;
constexpr uint8_t kActorVertexTexCoord = 28;

// 1. Makes what is missing on the device: the formats and shaders (defaults: kind 0, made
// current) and the declaration.
int bCreateDisplayObjects();
// Shaders (pixel then vertex, kind by kind), no format current, the formats, the declaration.
void bReleaseDisplayObjects();
// The declaration's format record, null while there is none.
bdVertexFormat* bActorVertexFormat();
// Makes the declaration current on the device (only when it is not already). 0 without one.
int bSetActorVertexDeclaration();
// Installs and removes the display hooks (removal only of the library's own).
void bInstallDisplayObjectHooks();
void bRemoveDisplayObjectHooks();
