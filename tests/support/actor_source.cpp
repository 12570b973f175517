#include "support/actor_source.h"

#include "engine/animation/keyframes.h"
#include "maths/quaternion.h"
#include "support/package_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace test_support {
namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr uint32_t kBonePoseKeys = 0x3;  // position and orientation tracks
constexpr uint8_t kBoneKind = 1;
constexpr uint8_t kMeshKind = 2;
constexpr double kQuantisedSteps = 65535.0;

bool Fail(const std::string& path, const SourceLine& line, const std::string& reason, std::string* error)
{
    *error = SourceError(path, line.number, reason);
    return false;
}

bool ReadReals(const std::vector<std::string>& words, size_t first, size_t count, double* values)
{
    if (words.size() < first + count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParseReal(words[first + i], -kModelSourceExtent, kModelSourceExtent, &values[i]))
            return false;
    return true;
}

// Turns about x, then y, then z, in degrees.
Quaternion Turn(const double* degrees)
{
    Quaternion q = kQuatIdentity;
    const Vector3 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int a = 0; a < 3; ++a) {
        if (degrees[a] == 0.0)
            continue;
        Quaternion step;
        bQuatFromAxisAngle(&step, axes[a], float(degrees[a] * kDegreesToRadians));
        bQuatMultiply(&q, q, step);
    }
    return q;
}

bool ValidName(const std::string& name)
{
    return !name.empty() && name.size() <= kActorSourceNameLength;
}

struct Key {
    uint32_t frame;  // on the data's timeline
    std::array<float, 4> value;
};

struct Bone {
    std::string name;
    int parent;
    std::array<float, 3> position;
    Quaternion orientation;
    bool hasMesh = false;
    ModelShapes shapes;
};

struct Anim {
    std::string name;
    uint32_t first;  // frames on the timeline
    uint32_t length;
    // Per bone: its keys in this animation, by kind.
    std::map<int, std::vector<Key>> moves;
    std::map<int, std::vector<Key>> turns;
};

// The header (offset, scale) that maps 16-bit steps onto the values' range, per component.
template <int N>
void Quantiser(const std::vector<std::array<float, 4>>& values, std::array<float, N>* offset,
               std::array<float, N>* scale)
{
    for (int c = 0; c < N; ++c) {
        float low = values.front()[size_t(c)], high = low;
        for (const auto& v : values) {
            low = std::min(low, v[size_t(c)]);
            high = std::max(high, v[size_t(c)]);
        }
        (*offset)[size_t(c)] = low;
        (*scale)[size_t(c)] = float((double(high) - double(low)) / kQuantisedSteps);
    }
}

uint16_t Quantise(float value, float offset, float scale)
{
    if (scale == 0.0f)
        return 0;
    const double steps = std::round((double(value) - double(offset)) / double(scale));
    return uint16_t(std::clamp(steps, 0.0, kQuantisedSteps));
}

} // namespace

bool CompileActorSource(const std::string& path, const std::vector<SourceLine>& lines, CompiledModel* out,
                        std::string* error)
{
    std::vector<Bone> bones;
    std::vector<Anim> anims;
    bool haveFormat = false;
    uint32_t format = 0;
    int meshBone = -1;
    uint64_t timeline = 0;
    auto findBone = [&](const std::string& name) {
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].name == name)
                return int(i);
        return -1;
    };
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        if (w[0] == "format") {
            if (w.size() != 2)
                return Fail(path, line, "format takes the name of a vertex format record", error);
            if (haveFormat)
                return Fail(path, line, "the vertex format is given once", error);
            haveFormat = true;
            format = FolderRecordHash(w[1]);
        } else if (w[0] == "bone") {
            double v[6] = {};
            if ((w.size() != 6 && w.size() != 9) || !ReadReals(w, 3, w.size() - 3, v))
                return Fail(path, line, "bone takes a name, its parent (- for none), x y z and a turn x y z in degrees",
                            error);
            if (!anims.empty())
                return Fail(path, line, "the bones come before the animations", error);
            if (!ValidName(w[1]))
                return Fail(path, line, "a bone's name is 1 to 63 characters", error);
            if (findBone(w[1]) >= 0)
                return Fail(path, line, "bone \"" + w[1] + "\" is given twice", error);
            if (bones.size() == kActorSourceBones)
                return Fail(path, line, "an actor holds at most 64 bones", error);
            const int parent = w[2] == "-" ? -1 : findBone(w[2]);
            if (w[2] != "-" && parent < 0)
                return Fail(path, line, "the parent \"" + w[2] + "\" is no earlier bone", error);
            Bone bone;
            bone.name = w[1];
            bone.parent = parent;
            bone.position = {float(v[0]), float(v[1]), float(v[2])};
            bone.orientation = Turn(v + 3);
            bones.push_back(std::move(bone));
        } else if (w[0] == "mesh") {
            if (w.size() != 2)
                return Fail(path, line, "mesh takes the name of its bone", error);
            meshBone = findBone(w[1]);
            if (meshBone < 0)
                return Fail(path, line, "\"" + w[1] + "\" is no bone", error);
            if (bones[size_t(meshBone)].hasMesh)
                return Fail(path, line, "bone \"" + w[1] + "\" has its mesh already", error);
            bones[size_t(meshBone)].hasMesh = true;
        } else if (ModelShapes::IsShapeStatement(w[0])) {
            const char* missing = !haveFormat ? "a shape comes after the actor's format"
                                  : meshBone < 0 ? "a shape comes after a mesh statement naming its bone"
                                                 : nullptr;
            if (meshBone < 0 && (w[0] == "material" || w[0] == "colour"))
                return Fail(path, line, "a mesh's material and colour come after its mesh statement", error);
            // Before any mesh a shape is only checked, then refused with the reason.
            ModelShapes unplaced;
            ModelShapes& shapes = meshBone < 0 ? unplaced : bones[size_t(meshBone)].shapes;
            if (!shapes.Take(path, line, missing, error))
                return false;
        } else if (w[0] == "anim") {
            uint64_t frames = 0;
            if (w.size() != 3 || !ParseWhole(w[2], 1, kActorSourceTimelineFrames, &frames))
                return Fail(path, line, "anim takes a name and its length in frames, 1 to 65535", error);
            if (!ValidName(w[1]))
                return Fail(path, line, "an animation's name is 1 to 63 characters", error);
            for (const Anim& a : anims)
                if (a.name == w[1])
                    return Fail(path, line, "animation \"" + w[1] + "\" is given twice", error);
            if (anims.size() == kActorSourceAnims)
                return Fail(path, line, "an actor holds at most 64 animations", error);
            // Each animation's frames follow the last one's: one frame for its end, one for its start.
            const uint64_t first = anims.empty() ? 0 : timeline + 1;
            if (first + frames > kActorSourceTimelineFrames)
                return Fail(path, line, "the animations together are at most 65535 frames", error);
            timeline = first + frames;
            anims.push_back({w[1], uint32_t(first), uint32_t(frames), {}, {}});
        } else if (w[0] == "key") {
            if (anims.empty())
                return Fail(path, line, "a key comes after its animation", error);
            Anim& anim = anims.back();
            uint64_t frame = 0;
            if (w.size() < 3 || !ParseWhole(w[2], 0, anim.length, &frame))
                return Fail(path, line, "key takes a bone and a frame from 0 to the animation's length", error);
            const int bone = findBone(w[1]);
            if (bone < 0)
                return Fail(path, line, "\"" + w[1] + "\" is no bone", error);
            size_t at = 3;
            if (at == w.size())
                return Fail(path, line, "a key moves or turns its bone", error);
            bool moved = false, turned = false;
            while (at < w.size()) {
                double v[3] = {};
                const bool move = w[at] == "move";
                if ((!move && w[at] != "turn") || (move ? moved : turned) || !ReadReals(w, at + 1, 3, v))
                    return Fail(path, line, "a key gives move x y z and turn x y z in degrees, each once", error);
                auto& keys = move ? anim.moves[bone] : anim.turns[bone];
                const uint32_t time = anim.first + uint32_t(frame);
                if (!keys.empty() && keys.back().frame >= time)
                    return Fail(path, line, "a bone's keys of one kind come in rising frames", error);
                const Bone& b = bones[size_t(bone)];
                if (move) {
                    keys.push_back({time, {b.position[0] + float(v[0]), b.position[1] + float(v[1]),
                                           b.position[2] + float(v[2]), 0.0f}});
                } else {
                    Quaternion q;
                    bQuatMultiply(&q, b.orientation, Turn(v));
                    keys.push_back({time, {q.x, q.y, q.z, q.w}});
                }
                (move ? moved : turned) = true;
                at += 4;
            }
        } else {
            return Fail(path, line, "\"" + w[0] + "\" is no actor statement", error);
        }
    }
    const int last = lines.empty() ? 1 : lines.back().number;
    if (bones.empty()) {
        *error = SourceError(path, last, "the actor has no bones");
        return false;
    }
    // The library poses an actor's bones from its first animation's first frame: without one
    // every bone would stand at its parent's origin.
    if (anims.empty()) {
        *error = SourceError(path, last, "the actor has no animations (its rest pose is its first animation's start)");
        return false;
    }
    bool anyMesh = false;
    for (const Bone& b : bones)
        anyMesh = anyMesh || !b.shapes.Empty();
    if (!anyMesh) {
        *error = SourceError(path, last, "the actor has no shapes");
        return false;
    }
    for (const Bone& b : bones)
        if (b.hasMesh && b.shapes.Empty()) {
            *error = SourceError(path, last, "the mesh of bone \"" + b.name + "\" has no shapes");
            return false;
        }

    // Every bone has a channel in every animation: where the source keys it not, its rest pose
    // at the animation's first frame, so that no animation leaves a bone where the last one put it.
    for (Anim& anim : anims)
        for (size_t i = 0; i < bones.size(); ++i) {
            const Bone& b = bones[i];
            if (anim.moves[int(i)].empty())
                anim.moves[int(i)].push_back({anim.first, {b.position[0], b.position[1], b.position[2], 0.0f}});
            if (anim.turns[int(i)].empty())
                anim.turns[int(i)].push_back(
                    {anim.first, {b.orientation.x, b.orientation.y, b.orientation.z, b.orientation.w}});
        }

    CompiledModel model;
    ActorDataDesc& actor = model.actor;
    actor.paletteCount = uint8_t(bones.size());
    std::array<float, 6> bounds = {0, 0, 0, 0, 0, 0};
    bool boundsSet = false;
    for (size_t i = 0; i < bones.size(); ++i) {
        const Bone& b = bones[i];
        ActorNodeDesc node;
        node.name = b.name;
        node.parent = b.parent;
        node.kind = kBoneKind;
        node.paletteIndex = int32_t(i);
        node.flags = kBonePoseKeys;
        // A track header per bone serves all its animations: its range spans every key of each kind.
        std::vector<std::array<float, 4>> positions, orientations;
        for (const Anim& anim : anims) {
            for (const Key& k : anim.moves.at(int(i)))
                positions.push_back(k.value);
            for (const Key& k : anim.turns.at(int(i)))
                orientations.push_back(k.value);
        }
        Quantiser<3>(positions, &node.position.offset, &node.position.scale);
        Quantiser<4>(orientations, &node.orientation.offset, &node.orientation.scale);
        actor.nodes.push_back(node);
    }
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].shapes.Empty())
            continue;
        ActorNodeDesc node;
        node.name = bones[i].name + "_mesh";
        node.parent = int(i);
        node.kind = kMeshKind;
        actor.nodes.push_back(node);
        NodeMeshDesc mesh;
        mesh.node = int(actor.nodes.size() - 1);
        mesh.parts = {bones[i].shapes.MakePart(format)};
        model.meshes.meshes.push_back(mesh);
        // The bounds of the rest pose: each mesh's extent moved by its bone's rest position
        // down the chain (turns left out, so the box stays a loose fit for small turns).
        std::array<float, 3> shift = {0, 0, 0};
        for (int at = int(i); at >= 0; at = bones[size_t(at)].parent)
            for (int c = 0; c < 3; ++c)
                shift[size_t(c)] += bones[size_t(at)].position[size_t(c)];
        const std::array<float, 6> own = bones[i].shapes.Bounds();
        for (int c = 0; c < 3; ++c) {
            const float low = own[size_t(2 * c)] + shift[size_t(c)], high = own[size_t(2 * c + 1)] + shift[size_t(c)];
            bounds[size_t(2 * c)] = boundsSet ? std::min(bounds[size_t(2 * c)], low) : low;
            bounds[size_t(2 * c + 1)] = boundsSet ? std::max(bounds[size_t(2 * c + 1)], high) : high;
        }
        boundsSet = true;
    }
    actor.bounds = bounds;
    for (const Anim& anim : anims) {
        ActorAnimDesc desc;
        desc.name = anim.name;
        desc.firstFrame = int32_t(KeyTimeOfFrame(anim.first));
        desc.lastFrame = int32_t(KeyTimeOfFrame(anim.first + anim.length));
        for (size_t i = 0; i < bones.size(); ++i) {
            const ActorNodeDesc& node = actor.nodes[i];
            ActorChannelDesc channel;
            for (const Key& k : anim.moves.at(int(i))) {
                channel.positionTimes.push_back(uint16_t(k.frame));
                std::array<uint16_t, 3> v;
                for (int c = 0; c < 3; ++c)
                    v[size_t(c)] =
                        Quantise(k.value[size_t(c)], node.position.offset[size_t(c)], node.position.scale[size_t(c)]);
                channel.positions.push_back(v);
            }
            for (const Key& k : anim.turns.at(int(i))) {
                channel.orientTimes.push_back(uint16_t(k.frame));
                std::array<uint16_t, 4> v;
                for (int c = 0; c < 4; ++c)
                    v[size_t(c)] = Quantise(k.value[size_t(c)], node.orientation.offset[size_t(c)],
                                            node.orientation.scale[size_t(c)]);
                channel.orients.push_back(v);
            }
            desc.channelNodes.push_back(int(i));
            desc.channels.push_back(channel);
        }
        actor.anims.push_back(desc);
    }
    *out = std::move(model);
    return true;
}

int RunActorWriter(const std::vector<std::string>& args, std::string* error)
{
    return RunSourceCompiler("actor-writer", args,
                             [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                std::string* why) {
                                 CompiledModel model;
                                 if (!CompileActorSource(path, lines, &model, why))
                                     return false;
                                 *bytes = WriteActorMeshData(model.actor, model.meshes);
                                 return true;
                             },
                             error);
}

} // namespace test_support
