// The video texture overlay's drawing: a texture overlay whose display texture is, at each
// draw, the current frame of the video opened under the name hash of its designer data's name.

#include "engine/overlays/texture_overlay.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "media/video/video.h"
#include "platform/kernel/base/name_hash.h"

#include <cstdint>
#include <cstring>

namespace korvex::overlay {
namespace {

constexpr char kVideoDataClass[] = "VideoTextureOverlay";
constexpr uint32_t kVideoNameKey = 0xa0f48b17;  // m_name
constexpr size_t kVideoNameLength = 64;

// The name hash of the record's video name, or false for a record of another class.
bool VideoNameHash(CQEntityClass* data, uint32_t* out)
{
    static const uint32_t dataClass = HashName(kVideoDataClass);
    if (data == nullptr || !data->IsKindOf(dataClass))
        return false;
    const int32_t at = EngineCatalogueFieldOffset(dataClass, kVideoNameKey, kNativePointerWidth);
    if (at < 0)
        return false;
    // The stored text is bounded by its field, whether or not it ends inside it.
    char name[kVideoNameLength + 1] = {};
    std::memcpy(name, data->Attributes() + at, kVideoNameLength);
    *out = HashName(name);
    return true;
}

} // namespace

void BehaviourVideoTextureOverlay::Render2D()
{
    uint32_t nameHash = 0;
    // Without designer data the display texture keeps its last value.
    if (VideoNameHash(GetEntityInstance(true), &nameHash)) {
        bdVideoInstance* video = bdVideoFind(reinterpret_cast<const void*>(uintptr_t(nameHash)));
        videoFrame = video != nullptr ? bdVideoGetTexture(video) : nullptr;
        SetDisplayTexture(videoFrame);
    }
    if (displayTexture != nullptr)
        BehaviourTextureOverlay::Render2D();
}

} // namespace korvex::overlay
