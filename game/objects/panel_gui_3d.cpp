#include "game/objects/panel_gui_3d.h"

#include "display/materials/material_instance.h"
#include "engine/designer/entity_class.h"
#include "game/world/custom_user_data.h"
#include "game/world/designer_values.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

uint32_t C3DPanelGui::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool C3DPanelGui::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int C3DPanelGui::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    ownerNode = node;
    CQEntityClass* record = GetEntityInstance(true);
    if (read || record == nullptr)
        return result;
    read = true;
    const uint32_t extent = DesignerRecordExtent(record);
    if (extent < kPanelYScaleOffset + sizeof(float)) {
        bkMessage("C3DPanelGui::Notify: a panel record of %u bytes has no scales\n", unsigned(extent));
        return result;
    }
    const uint8_t* fields = record->Attributes();
    std::memcpy(&xScale, fields + kPanelXScaleOffset, sizeof xScale);
    std::memcpy(&yScale, fields + kPanelYScaleOffset, sizeof yScale);
    return result;
}

void C3DPanelGui::OnWorldStage(int stage)
{
    CWendralProp::OnWorldStage(stage);
    if (stage != 0)
        return;
    material = PropMaterialInstance(node);
    if (texture != nullptr)
        SetTexture(texture);
}

void C3DPanelGui::SetColor(const Vector4& colour)
{
    materialParameter = colour;
}

void C3DPanelGui::SetTexture(void* newTexture)
{
    texture = newTexture;
    if (material != nullptr && material->textures != nullptr)
        material->textures[0] = reinterpret_cast<uintptr_t>(newTexture);
}
