#pragma once
// A model with rigid node meshes as a loaded package gives it, for tests with the display
// open and its resource handlers installed for longer than the scope (DisplayResourceHandlers:
// releasing the data's buffers through the kernel then lets the display forget them; the
// handlers do not nest, so one set serves every scope): the actor data's mesh step installed, a
// vertex format of built-in kind 0 under a name,
// the data written by the actor-data and mesh writers and fixed up into device buffers, and a
// bound model instance drawing it. Everything goes with the scope.

#include "support/actor_mesh_writer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct ActorData;
class CQActorInstance;

namespace test_support {

// The name hash of the scope's vertex format (built-in kind 0: position, normal, colour, one
// texture coordinate set; 36 bytes).
constexpr uint32_t kRigidModelFormatHash = 0x5EED0F01;
constexpr size_t kRigidModelVertexSize = 36;

// A part of a box from min to max in one colour (0xAARRGGBB): 8 corners and 12 triangles as
// one triangle-list batch of one group in the opaque set, its texture named by a hash that no
// package holds (so the white texture).
MeshPartDesc BoxMeshPart(const std::array<float, 3>& min, const std::array<float, 3>& max, uint32_t colour);

// One node (the root, a mesh node) carrying the mesh; bounds as given.
ActorDataDesc SingleMeshActor(const std::array<float, 6>& bounds);

class RigidModelScope {
public:
    // The data fixed up from the descriptions; data() is null when the fix-up refused it.
    RigidModelScope(const ActorDataDesc& actor, const ActorMeshDesc& meshes);
    ~RigidModelScope();
    RigidModelScope(const RigidModelScope&) = delete;
    RigidModelScope& operator=(const RigidModelScope&) = delete;

    ActorData* data() const { return data_; }
    // A bound instance whose level 0 is the data (made on first call; the scope owns it).
    CQActorInstance* Instance();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
    std::vector<uint8_t> bytes_;
    ActorData* data_ = nullptr;
    CQActorInstance* instance_ = nullptr;
};

} // namespace test_support
