#pragma once
// Writes world files in either encoding of designer data: the header, then keyed sections
// ("World", "Sector" with its node tree, the entity-instance list), then the end key. Values
// are written in the order the world reads them.

#include "support/designer_data_writer.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct WorldHeaderRecord {
    int32_t version = 220;
    std::string comment = "world";
    int32_t format = 2;
    int32_t poolThousands = 0;
    int32_t poolSize = -1;
    float widthHint = 640.0f;
    float heightHint = 480.0f;
    // The world's designer-data record (its instance head and values); none when not given.
    std::function<void(DesignerDataWriter&)> instance;
};

struct WorldSectionRecord {
    bool ownPool = false;
    bool packagesMarked = false;
    bool perSectorPackages = false;
    bool languageVariants = false;
    int32_t slotKinds[2] = {0, 0};
    std::string slotNames[2];
    int32_t secondSlotCount = 0;
    int32_t slotSizesKiB[2] = {0, 0};
    int16_t attachmentCount = 0;
    int32_t spriteTables[3] = {0, 0, 0};
    float worldFloat = 0.0f;
    int32_t secondDisplay = 0;
    int32_t vertexArraySizes[2] = {0, 0};
    int32_t lightSetSize = 0;
    std::string extraPackages;
    int32_t audio = 0;  // 0 none, 2 named after the world, 3 named here
    int32_t audioSlotCount = 0;
    int32_t audioSlotSizeKiB = 0;
    std::string audioName;
    int32_t shadowBuffers = 0;
    uint32_t shadowTarget = 0;
    float worldFloats[6] = {};
    int32_t sectorCount = 0;
};

// A sprite of a sprite batch: its values as written.
struct SpriteRecord {
    float position[3] = {};
    float second[3] = {};
    int32_t bytes[6] = {};
    float value = 0.0f;
    uint32_t hash = 0;
};

// A batch's sprite count as written: the number of its sprites unless a test gives another.
constexpr int32_t kSpritesAsListed = INT32_MIN;

struct SpriteBatchRecord {
    uint32_t hash = 0;
    int32_t values[2] = {0, 0};
    std::vector<SpriteRecord> sprites;
    int32_t declaredSprites = kSpritesAsListed;
};

// Behaviour data, written in the order each behaviour reads it, with names as hashes (the
// world file's format 2).

// One leaf of a stored condition tree: a feature function by name and module, its
// `valueCount` parameter values after the layout hash, and the leaf's result mode.
struct StoredTestRecord {
    uint32_t nameHash = 0;
    uint32_t moduleKey = 0;
    uint32_t layoutId = 0;
    int32_t valueCount = 0;
    std::function<void(DesignerDataWriter&)> values;
    int32_t resultMode = 4;  // the value, without edge memory
};

// A tree of leaves combined by one rule (0: all of them).
struct ConditionTreeRecord {
    int32_t combinator = 0;
    int32_t resultMode = 0;
    std::vector<StoredTestRecord> leaves;
};

// A condition behaviour: when it tests (1 frames, 2 milliseconds, 3 a named event), what it
// does after it held (2: repeat), its tree, its two lists and the nodes it watches.
struct ConditionBehaviourRecord {
    int32_t passKey = 0;
    int32_t priority = 0;
    int32_t triggerMode = 0;
    int32_t triggerValue = 0;
    std::string eventName;
    int32_t afterMode = 0;
    int32_t repeatCount = 0;
    int32_t intervalUnit = 1;
    int32_t interval = 0;
    int32_t restartAfterRepeats = 0;
    ConditionTreeRecord tree;
    std::vector<StoredActionRecord> trueList;
    std::vector<StoredActionRecord> falseList;
    std::vector<std::pair<uint32_t, int32_t>> watches;  // node name hash, expected enabled state
    int32_t initialEdge = 2;
};

// An element of a state machine: a state (its target and up to three lists: entry, during,
// exit) or a condition (its targets picked by key, its tree and when it is evaluated:
// 0 when reached, 1 every N updates, 2 every T milliseconds, 3 after a named event).
struct StateMachineElementRecord {
    std::string id;
    bool condition = false;
    std::string className;      // empty: the state or condition class
    std::string fallbackClass;  // empty: the same
    std::string target;
    int32_t interruptible = 0;
    int32_t parallel = 0;
    std::vector<std::vector<StoredActionRecord>> lists;
    std::vector<std::string> targets;
    std::vector<int32_t> keys;
    ConditionTreeRecord tree;
    int32_t trigger = 0;
    int32_t every = 0;
    std::string event;
};

// A node's state machine: its name and elements (the first is where it starts).
struct StateMachineRecord {
    std::string name = "machine";
    std::vector<StateMachineElementRecord> elements;
};

// A trigger's values; the node's kind ("trigger_box", ...) says which the shape reads.
struct TriggerRecord {
    float end[3] = {};      // beam
    float radius = 0.0f;    // beam, sphere
    float boxMin[3] = {};   // box
    float boxMax[3] = {};
    float width = 0.0f;     // plane
    float height = 0.0f;
    int32_t axis = 0;
};

// A prop's designer data.
struct PropMeshRecord {
    std::string name;
    float switchDistance = 0.0f;
};
struct PropPartRecord {
    std::string node;
    std::string second;
    float position[3] = {};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    int32_t shapeCount = 0;
    int32_t declaredShapes = -1;  // -1: the number of shapes written
};
struct PropLocatorRecord {
    std::string name;
    std::string second;
    float position[3] = {};
};
struct PropRecord {
    int32_t instancing = 0;
    int32_t split = 0;
    int32_t modelKind = 3;
    int32_t slots = 0;
    int32_t drawDistance = 0;  // 0: no distance
    // The projected sizes the model fades out between; equal: it never fades.
    float fadeStart = 0.0f;
    float fadeEnd = 0.0f;
    std::vector<PropMeshRecord> meshes;
    int32_t modelMode = 2;
    std::vector<PropPartRecord> parts;
    int32_t declaredParts = -1;  // -1: the number of parts
    std::string animData = "<nomesh>";
    uint32_t defaultAnimation = 0;
    int32_t shadows = 0;
    std::string shadowModel = "<nomesh>";
    std::string animTree = "<noanimtree>";
    int32_t lit = 1;
    int32_t ownLights = 0;
    int32_t lightCapacity = 3;
    int32_t modelFlag = 0;
    int32_t remapPairs = 0;  // pairs in the model's first remap list; 0: no block
    std::string collision = "<nomesh>";
    std::string secondCollision = "<nomesh>";
    std::vector<PropLocatorRecord> locators[2];
};

// A sound emitter's designer data, in the order the emitter reads it.
struct SoundEmitterRecord {
    int32_t volume = 100;
    float levels[2] = {1.0f, 0.0f};
    float distances[2] = {100.0f, 200.0f};
    float startDelays[2] = {};
    float pitches[2] = {};
    int32_t repeatCount = 0;
    std::string sound;
    int32_t placementMode = 0;
    int32_t voiceOption = 0;
    int32_t audibilityTest = 0;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
};
// An audio-stream emitter's designer data: volume 0-255, names of the stream and its group.
struct AudioStreamRecord {
    int32_t volume = 255;
    int32_t param = -1;
    float distances[2] = {0.0f, 1000.0f};
    std::string stream;
    std::string group;
    int32_t playMode = 3;
    int32_t flags[4] = {};
};
// An audio-effect emitter's designer data: the effect, its bus and its eleven tuning values
// (enable, two values, enable, two values, enable, four values).
struct AudioEffectRecord {
    std::string effect;
    std::string bus;
    int32_t index = 0;
    int32_t flag = 0;
    float distances[2] = {100.0f, 200.0f};
    float tuning[11] = {};
};
// An overlay's designer data (every overlay kind): its render priority when its own, display
// flags, initial animation speed, size and pivot, clip mode, anchoring and space mode, and the
// material lists that only worlds rendering through command buffers carry.
struct OverlayRecord {
    bool ownPriority = false;
    int32_t renderPriority = 80;
    uint32_t displayFlags = 0;
    float animationSpeed = 1.0f;
    float width = 1.0f;
    float height = 1.0f;
    float pivotX = 0.5f;
    float pivotY = 0.5f;
    int32_t clipMode = 0;
    int32_t anchored = 0;
    int32_t anchorKind = 4;  // written only when anchored
    int32_t spaceMode = 0;
    bool materialLists = false;
    std::vector<std::pair<uint32_t, int32_t>> materials3D;  // name hash, package selector
    std::vector<std::pair<uint32_t, int32_t>> materials2D;
};
// What a texture overlay ("textureoverlay", "videotextureoverlay") adds: its texture by name
// (empty: none), the material and the texture set's layers (written only with a texture, the
// layers only with a material), the tint 0..127, the blend mode and the texture rectangle.
struct TextureOverlayRecord {
    std::string texture;
    int32_t texturePackage = 0;
    uint32_t material = 0;
    int32_t materialPackage = 0;
    std::vector<uint32_t> layers;
    int32_t colour[4] = {127, 127, 127, 127};
    int32_t blendMode = 4;
    float uv[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // U0, U1, V0, V1
};
void WriteOverlayData(DesignerDataWriter& data, const OverlayRecord& overlay);
// The overlay's data, then the texture's.
void WriteTextureOverlayData(DesignerDataWriter& data, const OverlayRecord& overlay,
                             const TextureOverlayRecord& texture);
// What a string overlay ("stringoverlay") adds: colour, blend mode, alignments, the wrap,
// preallocate and shadow switches, spacing, capacity, shadow offset, glyph scale, the font,
// string table and string id by name, the shadow colour and switches, the outline (its colour
// and alpha switch written only with it), the pass mask and, with a font, the material and
// its layers.
struct StringOverlayRecord {
    int32_t colour[4] = {127, 127, 127, 127};
    int32_t blendMode = 4;
    int32_t horizontalAlignment = 0;
    int32_t verticalAlignment = 0;
    int32_t wrap = 0;
    int32_t preallocate = 0;
    int32_t shadow = 0;
    float lineSpacing = 0.0f;
    int32_t capacity = 0;
    float shadowOffset = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float characterSpacing = 0.0f;
    std::string font;
    int32_t fontPackage = 0;
    std::string table;
    int32_t tablePackage = 0;
    std::string stringId;
    int32_t shadowColour[4] = {0, 0, 0, 127};
    int32_t shadowAlphaFollows = 0;
    int32_t layoutEveryFrame = 0;
    int32_t freeOnUnbound = 0;
    int32_t outline = 0;
    int32_t outlineColour[4] = {0, 0, 0, 127};
    int32_t outlineAlphaFollows = 0;
    uint32_t passMask = 7;
    uint32_t material = 0;
    int32_t materialPackage = 0;
    std::vector<uint32_t> layers;
};
// The overlay's data, then the string overlay's.
void WriteStringOverlayData(DesignerDataWriter& data, const OverlayRecord& overlay,
                            const StringOverlayRecord& text);
void WriteSoundEmitterData(DesignerDataWriter& data, const SoundEmitterRecord& emitter);
// What a texture box overlay ("textureboxoverlay") adds: its texture by name (empty: none),
// the tint 0..127, the blend mode, the border cells' size in overlay units and the texture's
// share taken by each border.
struct TextureBoxOverlayRecord {
    std::string texture;
    int32_t texturePackage = 0;
    int32_t colour[4] = {127, 127, 127, 127};
    int32_t blendMode = 4;
    float borderSize = 5.0f;
    float uvBorder = 0.5f;
};
// The overlay's data, then the box's.
void WriteTextureBoxOverlayData(DesignerDataWriter& data, const OverlayRecord& overlay,
                                const TextureBoxOverlayRecord& box);
// A splash screen's designer data ("splash"): its image by name (empty: none), the package
// selector the handle registers with, the draw mode (1 stretched, 2 letterboxed) and the tint.
struct SplashScreenRecord {
    std::string splash;
    int32_t packageSelector = 1;
    int32_t drawMode = 1;
    int32_t tint[4] = {127, 127, 127, 127};
};
void WriteSplashData(DesignerDataWriter& data, const SplashScreenRecord& splash);
// The classes a node names for the kinds without a short name: a pie chart is a texture
// overlay's data read by its class, a full screen fade a set's.
extern const char* const kPieChartOverlayClass;
extern const char* const kScreenFadeClass;
// The circular and scrolling strings: a string overlay's data read by their classes.
extern const char* const kCircularStringOverlayClass;
extern const char* const kScrollingStringOverlayClass;
// An overlay set's designer data ("overlayset"): its root overlay's size and pivot, clip mode,
// anchoring and space mode, as in OverlayRecord.
void WriteOverlaySetData(DesignerDataWriter& data, const OverlayRecord& root);
void WriteAudioStreamData(DesignerDataWriter& data, const AudioStreamRecord& stream);
void WriteAudioEffectData(DesignerDataWriter& data, const AudioEffectRecord& effect);

void WriteConditionTree(DesignerDataWriter& data, const ConditionTreeRecord& tree);
void WriteConditionData(DesignerDataWriter& data, const ConditionBehaviourRecord& condition);
// The element count, the machine's (empty) instance record, its name and its elements.
void WriteStateMachine(DesignerDataWriter& data, const StateMachineRecord& machine);
// shape: the node kind's trigger class ("trigger_beam", "trigger_box", "trigger_plane",
// "trigger_sphere").
void WriteTriggerData(DesignerDataWriter& data, const std::string& shape, const TriggerRecord& trigger);
void WritePropData(DesignerDataWriter& data, const PropRecord& prop);

struct NodeRecord {
    std::string kind = "dummy";  // a behaviour kind's short name, or "dummy"
    std::string name;
    std::string className;
    int32_t allocationFlag = 0;
    int32_t transformKind = 0;
    float position[3] = {};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float boxMin[3] = {-1.0f, -1.0f, -1.0f};
    float boxMax[3] = {1.0f, 1.0f, 1.0f};
    bool enabled = true;
    bool shown = true;
    bool isStatic = false;
    uint32_t userFlags = 0;
    int32_t roomTracking = -1;  // -1: no tracking, else its mode
    bool withAttachment = false;
    bool attachmentPlacement = false;
    std::string attachmentParent = "parent";
    std::string attachmentBone = "bone";
    int32_t simulationKind = 0;
    // The simulation object's data, written after a non-zero kind (its description record and
    // compound integer, or a system's description, resource name and package mode).
    std::function<void(DesignerDataWriter&)> simulationData;
    // Pool values (written with the render info, allocation flag 1): the pool's size and
    // 16-bit value, and the source node drawn from with its two switches.
    int32_t poolSize = 0;
    int32_t poolMask = 0;
    std::string poolSource;
    bool poolCopyOrientation = false;
    bool poolCopyScale = false;
    // The render info's draw distance; 0: drawn at any distance.
    float drawDistance = 0.0f;
    // The render info's draw layers of render item kinds 0 to 3.
    int32_t drawLayers[4] = {0, 1, 2, 3};
    // The render info's shadow-map markers: a caster, and a receiver naming its light's node.
    bool shadowCaster = false;
    bool shadowReceiver = false;
    std::string shadowLight;
    // The node's action list, and whether it plays from the start.
    std::vector<StoredActionRecord> actions;
    bool runActions = false;
    // The node's state machine, when it has one (no elements: none).
    StateMachineRecord machine;
    // The record of the node's first behaviour (rooms, portals, props, ...), written after
    // the node's.
    std::function<void(DesignerDataWriter&)> behaviourData;
    // The node's designer-data record (its instance head and values); none when not given.
    std::function<void(DesignerDataWriter&)> instance;
    // Behaviours after the first, each written as the reader takes one: its instance record
    // (whose creation class makes it), its kind's name, a name the reader drops, its kind's data.
    std::vector<std::function<void(DesignerDataWriter&)>> extraBehaviours;
    std::vector<NodeRecord> children;
};

struct SectorRecord {
    std::string name;
    std::string className;
    std::string packageName;
    uint8_t ambient[3] = {};
    bool ownAmbient = false;
    bool fog = false;
    uint8_t fogColour[3] = {};
    float fog3[3] = {};
    bool ownEnvironment = false;
    int32_t clearColour[4] = {0, 0, 0, 255};
    int16_t spareSlots = 0;
    uint32_t intFlags[7] = {};  // the seven single-int flags, as 0 or 1
    int32_t marked = 0;         // 0, 1 or 2 (as the world's mark)
    bool reservedGroup = false;
    bool ownGroup = false;
    uint32_t groupHash = 0;
    uint32_t heapHash = 0;
    uint32_t slotHeapHashes[2] = {};
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    std::vector<SpriteBatchRecord> batches;
    bool withNodes = true;
    std::vector<NodeRecord> nodes;
    // The sector's designer-data record (its instance head and values); none when not given.
    std::function<void(DesignerDataWriter&)> instance;
};

// A world object: with an instance record of `className` (none: "<noentclass>"), whose
// `values` text values follow, then the name hash of its node.
struct WorldObjectRecord {
    std::string name;
    std::string className;
    int32_t mode = 1;
    uint32_t dataHash = 0;
    std::vector<std::string> values;
    uint32_t nodeHash = 0;
};

// A node-reference record of an owner node's referencing behaviour.
struct NodeReferenceRecord {
    uint32_t target = 0;
    bool anchored = false;
    float position[3] = {};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t referenceHash = 0;
    uint32_t lowFlags = 0;
    std::string name;
};

// The records of one owner node.
struct NodeReferenceOwner {
    uint32_t ownerHash = 0;
    std::vector<NodeReferenceRecord> records;
};

class WorldWriter {
public:
    explicit WorldWriter(bool binary) : data_(binary) {}
    bool Binary() const { return data_.Binary(); }

    // The file header: version, comment and format; the rest only in format 2, with no
    // world instance.
    WorldWriter& Header(const WorldHeaderRecord& header = {});
    WorldWriter& World(const WorldSectionRecord& world);
    WorldWriter& Sector(const SectorRecord& sector);
    // The entity-instance list of names without instances, ended by the empty instance.
    WorldWriter& EntityInstanceList(int32_t entries);
    // The world-object section: the count, then each object.
    WorldWriter& WorldObjects(const std::vector<WorldObjectRecord>& objects);
    // The node-reference section: the total record count, then each owner's head and records.
    WorldWriter& NodeReferences(const std::vector<NodeReferenceOwner>& owners);
    // A section key; the section's values follow through Data().
    WorldWriter& Key(const std::string& key);
    WorldWriter& End() { return Key("end"); }
    // The values of a section, written as they stand.
    DesignerDataWriter& Data() { return data_; }

    std::vector<uint8_t> Bytes() const { return data_.Bytes(); }

private:
    void Nodes(const std::vector<NodeRecord>& nodes);
    void Node(const NodeRecord& node);

    DesignerDataWriter data_;
};

// A section keyword whose name hash the world reads as the entity-instance list.
extern const char* const kEntityInstanceListKey;
extern const char* const kWorldObjectsKey;
extern const char* const kNodeReferencesKey;

// Builds a world file from the world writer's text form, one statement a line ("#" starts a
// comment):
//   world [extra package names...]      the "World" section (written with defaults otherwise)
//   attachments N                       room for N (1 to 32767) nodes attached to others as the
//                                       world runs; a world without it refuses every attach
//   sector NAME [PACKAGE]               a sector; the nodes after it are its own
//   sectorrecord CLASS [FIELD VALUE...]  the sector's own designer record (a framework
//                                       mode's settings), as a node's record statement
//   active                              the sector before it runs its per-frame passes and is
//                                       drawn (sector flags 0x10 and 0x20); a sector without
//                                       it does neither
//   node PARENT KIND NAME [X Y Z]       PARENT "-" for the top level, else an earlier node of
//                                       the sector; a position gives the node a transform; a
//                                       "quoted name" may hold blanks; "parent" in place of a
//                                       position (any statement below that takes one) shares
//                                       the parent's transform, so the node moves with it
//   controller PARENT NAME PAD [X Y Z]  a node with a controller behaviour: one controller of
//                                       pad 0-3, or with "every" one for each pad
//   channel NODE NAME [repeat DELAY INTERVAL]  the controller node's next channel (numbered
//                                       from 0 in order), its name at most 31 characters;
//                                       a repeat in seconds, 0 to 60 each
//   bind NODE CHANNEL CODE [NEGATIVE]   a binding row of the named channel: an input code 1
//                                       to 621 (an axis's positive side), and the code of its
//                                       negative side
//   datatable PARENT NAME [X Y Z]       a node with a data-table behaviour (a list of records)
//   tablerow NODE CLASS [FIELD VALUE...]  a row appended to a datatable node's list: an
//                                       instance of CLASS with its fields
//   list NODE FIELD FEATURE [PARAM VALUE...]  a step appended to the action list FIELD of the
//                                       node's record, read as an action statement's step
//   prop PARENT NAME MESH [X Y Z]       a node with a prop showing the static model MESH
//   animated NODE SLOTS                 an earlier prop node's model plays animations, queued
//                                       in 1 to 16 slots
//   trigger PARENT NAME SHAPE V... [X Y Z]  a trigger node: "sphere R", "box X0 Y0 Z0 X1 Y1
//                                       Z1", "plane WIDTH HEIGHT AXIS" or "beam X Y Z R"
//   simulation PARENT NAME [X Y Z]      a simulation node whose bodies the game moves itself
//                                       (no gravity of its own, a fixed step a frame)
//   body NODE SHAPE                     an earlier node's simulation object: a fresh
//                                       description of "sphere" (SimBodySphere) or "box"
//                                       (SimBodyBox)
//   machine NODE STATE...               a state machine on an earlier node of the sector:
//                                       states run in turn, each ending in the next
//   object NAME [CLASS]                 a world object (no class: none)
//   sound PARENT NAME SOUND MAXDIST [X Y Z]    a sound emitter of the named sound
//   stream PARENT NAME STREAM GROUP VOLUME [X Y Z]  an audio-stream emitter (volume 0-255)
//   effect PARENT NAME EFFECT BUS [X Y Z]  an audio-effect emitter
//   camera PARENT NAME FOV NEAR FAR [X Y Z]  a camera node looking along +z: its horizontal
//                                       field of view in radians (above 0, below pi) and its
//                                       clip distances (0 < NEAR < FAR)
//   overlay PARENT KIND NAME WIDTH HEIGHT [X Y Z]  an overlay node of the kind
//                                       ("containeroverlay", "textureoverlay",
//                                       "videotextureoverlay", "textureboxoverlay",
//                                       "piechartoverlay", "stringoverlay",
//                                       "circularstringoverlay", "scrollingstringoverlay",
//                                       "meshoverlay", "overlayset"; "screenfade" a full
//                                       screen fade's set) of that size, pivot centred, no
//                                       texture, full tint; a set's node on its designer
//                                       class's draw layers (foreground 80)
//   look NODE SETTING VALUE...          an earlier overlay node's settings, any number of them:
//                                       every kind  size W H, pivot X Y, clip N, anchor KIND,
//                                       space N; every kind but a set  priority N, flags N,
//                                       speed F; texture, video, pie and box  texture NAME,
//                                       texturepackage N, tint R G B A, blend N; texture,
//                                       video, pie and string  material NAME,
//                                       materialpackage N, layers COUNT NAME...; texture,
//                                       video and pie  uv U0 U1 V0 V1; box  border SIZE UV;
//                                       string kinds  colour R G B A, align H V, wrap 0|1,
//                                       preallocate 0|1, linespacing F, capacity N, scale X Y,
//                                       charspacing F, font NAME, fontpackage N, table NAME,
//                                       tablepackage N, string ID, shadow OFFSET R G B A,
//                                       outline R G B A, passmask N, everyframe 0|1; mesh
//                                       model NAME, animatedmodel NAME KIND GRAPH ANIMATION,
//                                       level NAME SWITCH, modelpackage N, view FOV DISTANCE
//                                       ELEVATION, lights CAPACITY SELECTOR, place MODE X Y Z
//                                       (colours 0-255, "-" for no name); every package
//                                       selector is 4 (any loaded package) unless given
//   reference OWNER TARGET GROUPS ROOM X Y Z  a node-reference record of the node OWNER: its
//                                       target's name, group bits, room or sector name and
//                                       position
//   behaviour NODE CLASS                the behaviour class an earlier node of the sector is
//                                       made with (its first behaviour; the kind's data is
//                                       still the node kind's); a class registered in the
//                                       process for nodes with render information gives the
//                                       node its render values
//   extra NODE CLASS DESIGNERCLASS [FIELD VALUE...]  one more behaviour on the node: a
//                                       reference-point behaviour of CLASS, with its own
//                                       designer record of DESIGNERCLASS and the fields given
//   record NODE CLASS [FIELD VALUE...]  the node's designer record: an instance of the
//                                       designer class CLASS with the fields given by name;
//                                       the others keep the class's defaults
//   field NODE FIELD VALUE...           one more field of the node's record
//   row NODE FIELD CLASS [FIELD VALUE...]  a row appended to the data table FIELD of the
//                                       node's record: an instance of CLASS with its fields
//   list NODE FIELD FEATURE [PARAM VALUE...]  a step appended to the action list FIELD of the
//                                       node's record, read as an action statement's step
//   action NODE FEATURE [PARAM VALUE...]  a step appended to the node's action list: the
//                                       registered feature action of that name, with the
//                                       parameters given by name (values as for fields) and
//                                       the others at the feature's defaults
//   play NODE                           the node's action list plays from the start
//   light PARENT NAME KIND R G B VALUE... [X Y Z]  a dynamic light: KIND "directional" (its
//                                       parameter and range), "point" (its attenuation) or
//                                       "spot" (attenuation, cone angle, falloff), the colour
//                                       0-255 each, an attenuation above 0; no flags, no shadow
//   group PARENT NAME MEMBER...         a group node listing the named nodes of its sector
//                                       (at least one, each a node of the sector but itself;
//                                       they may come later in the text)
//   rule NODE INPUT SET [INPUT SET [INPUT SET]] OUTPUT SET  a rule appended to the rules
//                                       table m_RulesTables of the node's record, which is of
//                                       FuzzyRulesTable1Input, 2Input or 3Input as the rule has
//                                       inputs; variables and sets by the fuzzy models' names
//                                       (or their places in those tables)
// A FIELD (or PARAM) is its name, or its key as 0x and eight hex digits where it is known by
// key alone. A designer class and its fields (its own and its bases') are looked up among the
// type modules registered in the process (the engine's, the framework's, the game's), which
// give each field's type, and a feature and its parameters among the registered feature
// tables; nothing of a record's or a feature's layout is written here. Each record gets an
// entity-class resource ("REFD") of its fields, in the order given, for the world's
// reference package, named after the text's hash and the record's place, so that two
// worlds' records never share a name; a field given twice keeps its last value. A value is written as its
// field's type reads it, one word each unless said:
//   Float  a number;  Int8 UInt8 Int16 UInt16 Int32 Enum ByteBool  a whole number inside the
//   type's range (ByteBool 0 or 1);  UInt32 StringCrc  a whole number, or a name for its hash;
//   ActionList  its steps, only through list statements;  BitfieldEntry (a feature's switch
//   bit)  0 or 1, the switch word itself not at all;
//   Vector3  three numbers;  Quaternion  four;  Colour  four whole numbers 0-255 (R G B A);
//   String  a word or "quoted text" of fewer characters than the field holds (its count,
//   terminator included, as a type module sizes it, else its room up to the next field; at
//   most 255, all a record's entry can say); a longer one is refused;
//   Node NodeCrc  a node's name, "-" for none;  NodeAttribute  a node's name and an index;
//   Asset  a resource's name ("-" none; the name's hash, package mode 4, any package), as KIND:NAME
//   (texture, material, stringtable) with the creator that makes its handle when its record is
//   activated (or the handle an earlier record made of that name);  AssetAttribute  a
//   table's name and an id (a whole number, or a name for its hash);  AssetList  a count,
//   then that many names;  ActionList  its steps, only through list statements;  DataTable  its
//   rows, only through row statements.
// Names stand for their case-folding name hashes.
// False with "line N: ..." in *error on a statement it cannot read, and nothing written.
bool WriteWorldFromText(const std::string& text, bool binary, std::vector<uint8_t>* out, std::string* error);

// What a text world makes: the world file and the entity-class resources of its designer
// records, by record name, for the world's reference package.
struct TextWorld {
    std::vector<uint8_t> world;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> records;
};
// The same, with the records kept (the overload above refuses a text with records, whose
// world would load without its values).
bool WriteWorldFromText(const std::string& text, bool binary, TextWorld* out, std::string* error);
// A type module's character count of a String field (terminator included) by class hash and
// field key, 0 where it does not size the field: a module's descriptors give a field's offset,
// not its length, so a String that ends its class's block would otherwise take the block's
// padding as well. Null (the start) to bound Strings by their room alone.
using StringCountLookup = uint32_t (*)(uint32_t classHash, uint32_t key);
void SetStringCountLookup(StringCountLookup lookup);
StringCountLookup CurrentStringCountLookup();
// Designer classes no type module holds (the AI's, which the game lays out itself): a field's
// type (a PropertyTypeIndex) by class and field name, own or inherited; with a null field,
// whether the class is one of them. Null (the start) for none.
using DesignerClassLookup = bool (*)(const char* className, const char* field, uint8_t* type);
void SetDesignerClassLookup(DesignerClassLookup lookup);
DesignerClassLookup CurrentDesignerClassLookup();
// The world's reference package: its records, typed "REFD".
std::vector<uint8_t> TextWorldReferencePackage(const TextWorld& world);
// The same records added to a package that holds more (the world's string tables, ...).
class PackageWriter;
void AddTextWorldReferences(const TextWorld& world, PackageWriter* package);

// The package record name of a world's file and the file names of its two packages.
std::string WorldFileName(const std::string& world);
std::string WorldPackageName(const std::string& folder, const std::string& world);
std::string WorldReferencePackageName(const std::string& folder, const std::string& world);

// What a mesh overlay ("meshoverlay") adds: with a model, its animation kind (0 a plain model;
// otherwise the anim-graph switch and the default animation follow), its names with their
// switch values and the package selector; the field of view, camera distance and elevation;
// the lighting switch (its capacity and light selector written only when on); the camera
// mode and the model's position.
struct MeshOverlayRecord {
    bool hasModel = true;
    int32_t animationKind = 0;
    int32_t animGraph = 0;
    uint32_t defaultAnimation = 0;
    std::vector<std::pair<std::string, float>> names;
    int32_t packageSelector = 0;
    float fieldOfView = 70.0f;
    float cameraDistance = 0.0f;
    float elevation = 0.0f;
    int32_t lighting = 0;
    int32_t lightCapacity = 0;
    uint32_t lightSelector = 0xFFFF;
    int32_t cameraMode = 1;
    float position[3] = {0.0f, 0.0f, 0.0f};
};
// The overlay's data, then the mesh overlay's.
void WriteMeshOverlayData(DesignerDataWriter& data, const OverlayRecord& overlay, const MeshOverlayRecord& mesh);

} // namespace test_support
