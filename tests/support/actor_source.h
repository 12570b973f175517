#pragma once
// The actor front end's sources (docs/content.md gives their statements): a small skeleton of
// bones, each with its parent and rest transform; rigid meshes of boxes, quads and cylinders
// hung on bones; and animations as keys per bone at whole frames. Compiled into the ACTR record
// the actor library loads: the bones as bone nodes, each mesh as a mesh node under its bone,
// the animations one after another on the data's timeline, their keys quantised into each
// bone's 16-bit tracks. The actor-writer tool is its front end.

#include "support/content_source.h"
#include "support/model_source.h"

#include <string>
#include <vector>

namespace test_support {

// The most bones and animations an actor holds, the longest name of either, and the frames
// of the whole timeline (key times are 16-bit whole frames).
constexpr size_t kActorSourceBones = 64;
constexpr size_t kActorSourceAnims = 64;
constexpr size_t kActorSourceNameLength = 63;
constexpr uint64_t kActorSourceTimelineFrames = 65535;

bool CompileActorSource(const std::string& path, const std::vector<SourceLine>& lines, CompiledModel* out,
                        std::string* error);

// Command line: "input.actor output.actr".
int RunActorWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
