#include "platform/kernel/memory/memory.h"

// The memory categories: no heap of their own until a subsystem points one at its heap.
AllocParams MemoryCategoryTable[kMemoryCategoryCount] = {
    {nullptr, "Never use", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 0
    {nullptr, "Default", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 1
    {nullptr, "Default No Pool", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 2
    {nullptr, "Extended", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 3
    {nullptr, "Extended No Pool", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 4
    {nullptr, "Package Data", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 5
    {nullptr, "Shared Package Data", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 6
    {nullptr, "Shared Package Data Delayed Freed", kAllocLock | kAllocNoPool | kAllocDelayed, kAllocTagCategory, kPlaceBySize, nullptr}, // 7
    {nullptr, "Package Header", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 8
    {nullptr, "Package Filename Table", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 9
    {nullptr, "Actor", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 10
    {nullptr, "Actor Instance", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 11
    {nullptr, "Texture", kAllocLock | kAllocDelayed, kAllocTagCategory, kPlaceBySize, nullptr}, // 12
    {nullptr, "Render Target", kAllocLock | kAllocDelayed | kAllocMark, kAllocTagCategory, kPlaceBySize, nullptr}, // 13
    {nullptr, "Render Geometry", kAllocLock | kAllocDelayed, kAllocTagCategory, kPlaceBySize, nullptr}, // 14
    {nullptr, "Post Processing Pipeline", kAllocLock | kAllocDelayed, kAllocTagCategory, kPlaceBySize, nullptr}, // 15
    {nullptr, "Material", kAllocLock | kAllocDelayed, kAllocTagCategory, kPlaceBySize, nullptr}, // 16
    {nullptr, "Collision Geometry", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 17
    {nullptr, "Particle Data", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 18
    {nullptr, "Decals", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 19
    {nullptr, "Terrain", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 20
    {nullptr, "Shader", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 21
    {nullptr, "GUI", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 22
    {nullptr, "Timers", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 23
    {nullptr, "Audio Stream", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 24
    {nullptr, "Sound Bank", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 25
    {nullptr, "Sample", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 26
    {nullptr, "FEAudio", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 27
    {nullptr, "Font", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 28
    {nullptr, "String Table", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 29
    {nullptr, "Console", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 30
    {nullptr, "Debugging", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 31
    {nullptr, "Profile", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 32
    {nullptr, "Network", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 33
    {nullptr, "Online", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 34
    {nullptr, "Heap Snapshot", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 35
    {nullptr, "Video", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 36
    {nullptr, "Video (Read Buffers)", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 37
    {nullptr, "Video (Push Buffers)", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 38
    {nullptr, "Video (Transcode)", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 39
    {nullptr, "Microphone", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 40
    {nullptr, "Entity Class", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 41
    {nullptr, "Shared Entity Class", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 42
    {nullptr, "Screenshot", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 43
    {nullptr, "Decompression Window", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 44
    {nullptr, "Remote Heap Headers", kAllocLock | kAllocNoPool | kAllocMainHeap | kAllocMark, kAllocTagCategory, kPlaceBySize, nullptr}, // 45
    {nullptr, "Class Factory", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 46
    {nullptr, "Animation", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 47
    {nullptr, "Glyph Data", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 48
    {nullptr, "Dynamic Glyph Data", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 49
    {nullptr, "Heap Pool Headers", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 50
    {nullptr, "Cached Shaders", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 51
    {nullptr, "Simulation", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 52
    {nullptr, "Collision", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 53
    {nullptr, "CPU Texture", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 54
    {nullptr, "FERender", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 55
    {nullptr, "File", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 56
    {nullptr, "Quazal", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 57
    {nullptr, "Mem1NoPool", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 58
    {nullptr, "Hci", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 59
    {nullptr, "Hci Handles", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 60
    {nullptr, "Gamesave", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 61
    {nullptr, "Tests", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 62
    {nullptr, "Permanent", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 63
    {nullptr, "Lua", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 64
    {nullptr, "Events", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 65
    {nullptr, "AICore", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 66
    {nullptr, "Pathing", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 67
    {nullptr, "Cognition", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 68
    {nullptr, "Commerce", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 69
    {nullptr, "HTTP", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 70
    {nullptr, "Device Memory", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 71
    {nullptr, "Leaderboards", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 72
    {nullptr, "StatsReader", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 73
    {nullptr, "Spatial", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 74
    {nullptr, "Background Loader", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 75
    {nullptr, "VideoEncode", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 76
    {nullptr, "VideoEncode (Write Buffers)", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 77
    {nullptr, "VideoEncode (RSX Encode Textures)", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 78
    {nullptr, "VideoEncode (Encode)", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 79
    {nullptr, "WorldNode", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 80
    {nullptr, "WorldNodeDebugging", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 81
    {nullptr, "Behaviour", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 82
    {nullptr, "Analytics", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 83
    {nullptr, "Engine Audio", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 84
    {nullptr, "Action List", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 85
    {nullptr, "Controller", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 86
    {nullptr, "ResSystem Resources", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 87
    {nullptr, "ResSystem Callbacks", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 88
    {nullptr, "Audio", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 89
    {nullptr, "Resource Download", kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr}, // 90
    {nullptr, "Package Resources", kAllocLock | kAllocNoPool | kAllocDelayed, kAllocTagCategory, kPlaceBySize, nullptr}, // 91
    {nullptr, "Sequences", kAllocLock | kAllocNoPool, kAllocTagCategory, kPlaceBySize, nullptr}, // 92
};
