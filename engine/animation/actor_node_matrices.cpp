#include "engine/animation/actor_node_matrices.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"

void BuildNodeLocalMatrix(const ActorNode* node, Matrix44* out, int scaleByParent)
{
    Matrix44 q;
    bQuatToMatrix(&q, node->orientation);
    bMatrixMultiply(out, q, node->offset);
    Vector3 p = {node->position.x + node->offset.m[3][0], node->position.y + node->offset.m[3][1],
                 node->position.z + node->offset.m[3][2], 1.0f};
    if (scaleByParent && node->parent != nullptr) {
        p.x *= node->parent->scale.x;
        p.y *= node->parent->scale.y;
        p.z *= node->parent->scale.z;
    }
    out->m[3][0] = p.x;
    out->m[3][1] = p.y;
    out->m[3][2] = p.z;
}

float* NodePaletteEntry(const Actor* actor, const ActorNode* node)
{
    const ActorDataNode* dn = node->dataNode;
    if (actor->palette == nullptr || dn == nullptr || dn->kind != kNodeKindBone || dn->paletteIndex < 0 ||
        actor->data == nullptr || dn->paletteIndex >= actor->data->paletteCount)
        return nullptr;
    return actor->palette + size_t(dn->paletteIndex) * kPaletteRowFloats;
}

void UpdatePaletteEntry(float* entry, const ActorNode* node, const Matrix44& bind)
{
    Matrix44 scaled;
    bMatrixScaleRows(&scaled, node->model, node->scale.x, node->scale.y, node->scale.z);
    bMatrixMultiplyToTransposed3x4(entry, scaled, bind);
}

void SetNodeModelMatrix(Actor* actor, ActorNode* node, const Matrix44& local)
{
    if (node->parent != nullptr && node->parent != actor->motionNode)
        bMatrixMultiply(&node->model, node->parent->model, local);
    else
        node->model = local;
    if (float* entry = NodePaletteEntry(actor, node))
        UpdatePaletteEntry(entry, node, node->dataNode->bind);
}
