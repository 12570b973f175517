#pragma once
// The 42 built-in shader pairs, one per shader kind, made when the device opens and released
// when it closes, with the constant descriptors of each kind at fixed registers.

#include "display/shaders/shader.h"

#include <cstdint>

constexpr int kBuiltInShaderKinds = 42;
constexpr int kBuiltInDescriptorCapacity = 64;
// Kinds with a role of their own.
constexpr int kShaderKindDefault = 0;
constexpr int kShaderKindLit = 23;
// The draw kind that asks for no shaders.
constexpr int kShaderKindNone = 0;

struct bdBuiltInShaderDesc {
    const char* name;
    int vertexProgram;
    int vertexFormat;  // 127: the program reads a stream layout of its own
    const char* vertexName;
    int pixelProgram;
    const char* pixelName;
};
const bdBuiltInShaderDesc* bdGetBuiltInShaderDesc(int kind);

// Fills the descriptors of a kind for each stage (at most `capacity` each) and the number of
// descriptors in each of the five lists.
void bdDescribeBuiltInShaderConstants(int kind, bdConstantDescriptor* vertexDescriptors, int* vertexCount,
                                      bdConstantDescriptor* pixelDescriptors, int* pixelCount, int capacity,
                                      int* vertexLists, int* pixelLists);
// 1 when the kind's vertex shader was made.
int bdCreateBuiltInShader(int kind);
int bdCreateBuiltInShaders();
void bdReleaseBuiltInShaders();
bdShader* bdGetBuiltInVertexShader(int kind);
bdShader* bdGetBuiltInPixelShader(int kind);
// Makes the built-in pair of a draw kind current (kind 0 or a kind outside 0..41: no shaders),
// stage by stage: a stage held by a shader reference keeps its shader, so a caller that bound
// its own pair as references draws with that pair.
void bdSetDrawShadersForKind(int kind, int renew);
