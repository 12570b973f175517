#pragma once
// What the stock players, the roller ball and the stock cameras share: settings read from an
// entity instance at offsets the designer catalogue gives for this program's pointer width,
// and the input a designer node reference names.

#include <cstdint>

class CQActorInstance;
class CQController;
class CQEntityClass;
class CQWorldNode;
struct InputChannel;
struct SimCharacter;
struct SimLegIK;

// The setting's offset in the class's attribute block at this program's width; -1 without it.
int32_t StockSettingOffset(uint32_t classHash, uint32_t key);

// The instance when it is of the class (or derived from it), else null.
CQEntityClass* StockSettings(CQEntityClass* instance, uint32_t classHash);

float StockFloat(CQEntityClass* settings, int32_t offset);
int32_t StockInt(CQEntityClass* settings, int32_t offset);
bool StockBool(CQEntityClass* settings, int32_t offset);
// A pointer-wide value (an action list); null for a missing setting.
void* StockPointer(CQEntityClass* settings, int32_t offset);

// The first controller of the controller behaviour (kind 9) on the node the Node setting at
// the offset names, resolved from the context node; null when any of them is missing.
CQController* StockFindInput(CQEntityClass* settings, int32_t offset, CQWorldNode* context);

// A channel's value over its range; 0 without the channel or with an empty range.
float StockChannelShare(const InputChannel* channel);
// The edge code (state word) of the controller's channel this update; 0 (no edge) without the
// controller or the channel.
int32_t StockChannelEdge(const CQController* input, int channel);

// Leg IK for the first skeleton whose bones the model has: four limbs (rear paws and wrists),
// two legs from the ankles, or two legs of the "lf_"/"rt_" naming; a set is taken when its
// first foot, knee and hip bones are all there. Null when none matches or the port refuses.
SimLegIK* StockSetupLegIK(SimCharacter* character, CQActorInstance* model);
