#include "engine/animation/actor_display_objects.h"

#include "display/device/display.h"
#include "display/device/display_object_hooks.h"
#include "display/shaders/builtin_shaders.h"
#include "display/vertex/vertex_format.h"

namespace {

bdVertexFormat* g_actorFormat = nullptr;

bdVertexElementDesc Element(uint8_t offset, uint8_t count, uint32_t kind, uint32_t usage, uint32_t dataCode)
{
    bdVertexElementDesc e{};
    e.stream = 0;
    e.offset = offset;
    e.count = count;
    e.kind = kind;
    e.usage = usage;
    e.dataCode = dataCode;
    return e;
}

bdVertexFormatDesc ActorVertexDesc()
{
    bdVertexFormatDesc desc{};
    desc.vertexSize = uint8_t(kActorVertexSize);
    desc.strides[0] = uint8_t(kActorVertexSize);
    desc.elementCount = 4;
    desc.elements[0] = Element(kActorVertexPosition, 3, kElementFloats, kUsagePosition, kDataPosition);
    desc.elements[1] = Element(kActorVertexNormal, 3, kElementFloats, kUsageNormal, kDataNormal);
    desc.elements[2] = Element(kActorVertexColour, 4, kElementPackedColour, kUsageColour0, kDataColour);
    desc.elements[3] = Element(kActorVertexTexCoord, 2, kElementFloats, kUsageTexCoord0, kDataTexCoord0);
    return desc;
}

void ReleaseDeclaration()
{
    bdReleaseVertexFormatResource(reinterpret_cast<bkResource*>(g_actorFormat));
    g_actorFormat = nullptr;
}

} // namespace

int bCreateDisplayObjects()
{
    // The display makes its built-in formats and shaders with the device; a device made while
    // they were released gets them here.
    if (bdGetBuiltInVertexShader(kShaderKindDefault) == nullptr)
        bdCreateBuiltInShaders();
    if (g_actorFormat == nullptr) {
        const bdVertexFormatDesc desc = ActorVertexDesc();
        g_actorFormat = bdCreateVertexFormatResource(&desc, uint32_t(kVertexKindCurrent), 0, nullptr);
    }
    return 1;
}

void bReleaseDisplayObjects()
{
    bdSetVertexFormat(nullptr, 0);
    bdReleaseBuiltInShaders();
    ReleaseDeclaration();
}

bdVertexFormat* bActorVertexFormat()
{
    return g_actorFormat;
}

int bSetActorVertexDeclaration()
{
    if (g_actorFormat == nullptr)
        return 0;
    if (bdGetCurrentVertexFormat() != g_actorFormat)
        bdSetVertexFormat(g_actorFormat, 0);
    return 1;
}

void bInstallDisplayObjectHooks()
{
    bdSetDisplayObjectHooks(bCreateDisplayObjects, bReleaseDisplayObjects);
    // A device that is open already gets the library's objects now.
    if (bdIsDisplayOpen() != 0)
        bCreateDisplayObjects();
}

void bRemoveDisplayObjectHooks()
{
    bdCreateObjectsHook create = nullptr;
    bdReleaseObjectsHook release = nullptr;
    bdGetDisplayObjectHooks(&create, &release);
    if (create == bCreateDisplayObjects)
        bdSetDisplayObjectHooks(nullptr, nullptr);
    ReleaseDeclaration();
}
