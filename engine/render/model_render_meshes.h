#pragma once
// The render meshes of model instances: what the draw-list builder reads of a loaded model.
// Rigid node meshes become mesh records of part meshes (each stored part of a node's mesh a
// part with its own levels, each level one group over the part's buffers). Without an actor
// the model's render description (ModelDrawSource) gives one record of every mesh for all
// three passes with the model's box. With an actor it is a merged-part description: each node
// with a mesh is a part drawn from that mesh's record, boxed in its node's space, whose matrix
// source is the node's pose in the actor (its scale beside it), so a mesh on a node below the
// root is drawn where its node is; the soft skin, when the actor has a bone palette, is one
// part more: an entry mesh (a level an entry) whose draws name the bones they upload from the
// palette the part points at. A model instance that stands for placed parts is described by
// them instead: a part for each record whose model has rigid meshes, placed by the record's
// position, orientation and scale. A description is made when a prop first asks for it, filed
// for the model, shared by every prop that draws the model, and freed when the last of them
// lets it go (which the props do when the model is unbound, before its data goes).

#include "engine/render/draw_list_builder.h"

#include <cstdint>

struct ActorData;
class CQResource;

// The description filed for the model, else one made from its loaded data and filed; null when
// the model is not a bound model instance or has nothing rigid to draw. A made description is
// counted once for each call; one filed by someone else is handed out uncounted.
ModelDrawSource* AcquireModelDrawSource(CQResource* model);
// Lets go of one count of a made description (nothing for others or null); the last count
// takes it off its model and frees it with its mesh record.
void ReleaseModelDrawSource(ModelDrawSource* source);
// The number of made descriptions alive.
uint32_t LiveModelDrawSources();

// What the records say of one stored batch as a run of indices: the device primitive type is
// stored with the batch, the indices a run of that many primitives takes.
uint32_t IndicesForPrimitives(uint8_t deviceType, uint32_t primitives);
