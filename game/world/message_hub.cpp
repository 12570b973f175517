#include "game/world/message_hub.h"

#include "platform/kernel/memory/memory.h"

MessageHub::MessageHub() : MessageHub(MemoryCategoryTable[kMemCategoryDefault]) {}

MessageHub::MessageHub(AllocParams params) : CMessageBroadcaster(kReserve, params) {}
