#pragma once
// The node-matrix steps shared by the node update and the playback graph: a node's local
// matrix in the offset form, its model matrix under its parent, and a bone's palette entry.
// Morph-weight steps are in morph_weights.h.

#include "engine/animation/actor.h"

// Offset form: the offset matrix applied first, then the orientation; row 3 = position plus
// the offset's translation, times the parent's scale when asked and the node has a parent.
// Only x, y and z of row 3 are written over the product.
void BuildNodeLocalMatrix(const ActorNode* node, Matrix44* out, int scaleByParent);
// Model = local under the parent's model (the local matrix alone without a parent or under
// the motion node); then the palette entry of a bone.
void SetNodeModelMatrix(Actor* actor, ActorNode* node, const Matrix44& local);
// Three rows of four floats: the bind matrix, then the model matrix with rows scaled by the
// node's scale.
void UpdatePaletteEntry(float* entry, const ActorNode* node, const Matrix44& bind);
// The palette entry of a bone node, or null (no palette, not a bone, index outside it).
float* NodePaletteEntry(const Actor* actor, const ActorNode* node);
