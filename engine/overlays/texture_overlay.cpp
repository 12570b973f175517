#include "engine/overlays/texture_overlay.h"

#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::overlay {
namespace {

constexpr size_t kTextureNameLength = 64;
// Colour bytes run 0..127 for normal and up to twice that for brightened.
constexpr int32_t kColourByteMax = 255;

uint8_t ColourByte(int32_t value)
{
    return uint8_t(value < 0 ? 0 : value > kColourByteMax ? kColourByteMax : value);
}

} // namespace

uint32_t BehaviourTextureOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourTextureOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

void BehaviourTextureOverlay::ReadData(CQMode_World* world)
{
    BehaviourOverlay::ReadData(world);
    CQDataReader& reader = world->reader;
    char name[kTextureNameLength];
    reader.ReadString(name, sizeof name);
    textureHash = name[0] != '\0' ? HashName(name) : 0;
    texturePackage = reader.ReadInt();
    materialHash = 0;
    layerCount = 0;
    if (textureHash != 0) {
        materialHash = reader.ReadHash();
        materialPackage = reader.ReadInt();
        if (materialHash != 0) {
            const int32_t count = reader.ReadInt();
            for (int32_t i = 0; i < count && !reader.RanOut(); ++i) {
                const uint32_t layer = reader.ReadHash();
                if (layerCount < kTextureOverlayLayers)
                    layers[layerCount++] = layer;
            }
        }
    }
    for (uint8_t& byte : colour)
        byte = ColourByte(reader.ReadInt());
    ResetColourChannels();
    blendMode = reader.ReadInt();
    u0 = reader.ReadFloat();
    u1 = reader.ReadFloat();
    v0 = reader.ReadFloat();
    v1 = reader.ReadFloat();
}

uint32_t BehaviourVideoTextureOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourVideoTextureOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourTextureOverlay::IsA(typeId);
}

} // namespace korvex::overlay
