#pragma once
// Model data for the tests of model instances, until the actor library reads its own: a
// small record (nodes, flags, radius, box, fade sizes, detail levels, materials, animation
// groups) written as the bytes a package's "ACTR" record carries, the fix-up that turns
// those bytes into a registered model, and a shelf that registers models without a package.
// RecordingActorLibrary (actor_library_recorder.h) describes the models made here.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/animation/actor_library_seam.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/package_writer.h"

namespace test_support {

constexpr int kTestModelNodes = 16;
constexpr int kTestModelNodeName = 32;
constexpr int kTestModelMaterials = 8;
constexpr int kTestModelAnimations = 16;

struct ModelDescription {
    struct Animation {
        std::string name;      // its source key is HashName(name)
        int32_t firstFrame = 0;
        int32_t lastFrame = 1024;
        float rate = 1048576.0f;
        std::string group;     // empty: no group
        uint8_t index = 0;
        uint8_t count = 1;
    };
    std::string name;          // lower case: packages and instances hash it alike
    int language = 0;
    uint32_t flags = kModelDrawable | kModelFirstSet;
    std::vector<std::string> nodes = {"root"};
    int32_t streams = 0;
    float radius = 1.0f;
    Vector3 boxMin = {-1.0f, -1.0f, -1.0f, 1.0f};
    Vector3 boxMax = {1.0f, 1.0f, 1.0f, 1.0f};
    float fullSize = 0.0f;
    float fadeStartSize = 0.0f;
    float levelRatio = 0.5f;
    int32_t levelCount = 1;
    float nearFade = 0.0f;
    float farFade = 0.0f;
    std::vector<uint32_t> materials;  // each material's flags
    std::vector<Animation> animations;
};

// A registered model as the stand-in keeps it. Materials and animation records are the
// addresses of the token words.
struct TestModel {
    bkResource base;
    ModelInfo info;
    char name[kTestModelNodeName];
    char nodeNames[kTestModelNodes][kTestModelNodeName];
    uint32_t nodeKeys[kTestModelNodes];
    int32_t materialCount;
    uint32_t materialFlags[kTestModelMaterials];
    uint32_t materialTokens[kTestModelMaterials];
    AnimationEntry animations[kTestModelAnimations];
    uint32_t animationTokens[kTestModelAnimations];
};

Bytes BuildModelRecord(const ModelDescription& description);
// The ACTR fix-up: null for bytes that are not a model record.
bkResource* FixupTestModel(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                           void* data, uint32_t dataSize);
// Installs the fix-up and a release for ACTR, and plain records for the anim-tree ("ANMT")
// and vertex-buffer ("VTXB") types; RemoveModelHandlers clears them again.
void InstallModelHandlers();
void RemoveModelHandlers();

// Models (and other records) registered without a package, released when the shelf goes.
// The resource registry must be up while it lives.
class ModelShelf {
public:
    ModelShelf() = default;
    ~ModelShelf();
    ModelShelf(const ModelShelf&) = delete;
    ModelShelf& operator=(const ModelShelf&) = delete;

    const TestModel* Add(const ModelDescription& description);
    // A plain registered record of a type (anim trees, vertex buffers).
    const bkResource* AddRecord(uint32_t nameHash, int typeIndex, int language = 0);
    // Releases one model or record now.
    void Remove(const void* resource);

private:
    std::vector<bkResource*> added_;
};

} // namespace test_support
