// Broken content sources: each front end stops on the first bad statement with
// "file:line: reason" and exit code 1, and leaves no record behind, not even the one an earlier
// run of the same source wrote. The built tools say so through their exit codes too.

#include "tools/content_case.h"

#include "support/actor_source.h"
#include "support/case_names.h"
#include "support/material_source.h"
#include "support/model_source.h"
#include "support/process.h"
#include "support/sample_source.h"
#include "support/shape_source.h"
#include "support/string_table_source.h"
#include "support/texture_source.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace content_tests {
namespace {

struct SourceKind {
    FrontEnd frontEnd;
    const char* command;
    const char* source;
    const char* record;
    const char* program;  // the built tool and its command word
};
const SourceKind kTexture = {test_support::RunTextureWriter, "texture", "tile.texture", "tile.texr",
                             "texture-writer.exe texture"};
const SourceKind kFont = {test_support::RunTextureWriter, "font", "digits.font", "digits.font",
                          "texture-writer.exe font"};
const SourceKind kStrings = {test_support::RunStringTableWriter, "", "menu.strings", "menu.stab",
                             "string-table-writer.exe"};
const SourceKind kSample = {test_support::RunSampleSourceWriter, "", "blip.sample", "blip.samp",
                            "sound-writer.exe sample"};
const SourceKind kMaterial = {test_support::RunMaterialWriter, "", "panel.material", "panel.mtrl",
                              "material-writer.exe"};
const SourceKind kShapes = {test_support::RunShapeSourceWriter, "", "ledge.shapes", "ledge.cmes",
                            "collision-mesh-writer.exe shapes"};
const SourceKind kModel = {test_support::RunModelWriter, "model", "crate.model", "crate.actr",
                           "model-writer.exe model"};
const SourceKind kFormat = {test_support::RunModelWriter, "format", "plain.vertexformat", "plain.vtxd",
                            "model-writer.exe format"};
const SourceKind kActor = {test_support::RunActorWriter, "", "hero.actor", "hero.actr", "actor-writer.exe"};

// Bones b0 to b(count - 1), each the child of the one before.
std::string ChainOfBones(int count)
{
    std::string text = "bone b0 - 0 0 0\n";
    for (int i = 1; i < count; ++i)
        text += "bone b" + std::to_string(i) + " b" + std::to_string(i - 1) + " 0 0 0\n";
    return text;
}

struct BrokenCase {
    const char* name;
    const SourceKind* kind;
    std::string text;
    int line;
    std::string reason;
};
void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Repeated(const std::string& line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

class BrokenSource : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenSource, StopsWithFileLineAndReasonAndWritesNothing)
{
    const BrokenCase& c = GetParam();
    ContentCase content(c.kind->frontEnd, c.kind->command, c.kind->source, c.kind->record, c.text);
    EXPECT_EQ(content.Code(), 1);
    EXPECT_EQ(content.Error(), content.Source() + ":" + std::to_string(c.line) + ": " + c.reason);
    EXPECT_FALSE(test_support::FileExists(content.Record()));
    EXPECT_FALSE(test_support::FileExists(content.Record() + ".part"));
}

const std::string kLongLabel(64, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenSource,
    ::testing::Values(
        BrokenCase{"TextureWithoutASizeFirst", &kTexture, "fill FF0000\n", 1, "the size comes first"},
        BrokenCase{"TextureWithNothing", &kTexture, "# empty\n", 1, "the texture has no size"},
        BrokenCase{"TextureTooWide", &kTexture, "size 4096 2\n", 1, "size takes a width and a height from 1 to 2048"},
        BrokenCase{"TextureOfNoHeight", &kTexture, "size 4 0\n", 1, "size takes a width and a height from 1 to 2048"},
        BrokenCase{"TextureOfNegativeWidth", &kTexture, "size -1 2\n", 1,
                   "size takes a width and a height from 1 to 2048"},
        BrokenCase{"TextureSizedTwice", &kTexture, "size 2 2\nsize 4 4\n", 2, "the size is given twice"},
        BrokenCase{"TextureRowTooShort", &kTexture, "size 2 1\nrow FF0000\n", 2, "a row has 2 colours, not 1"},
        BrokenCase{"TextureRowsPastItsHeight", &kTexture, "size 1 1\nrow FF0000\nrow 00FF00\n", 3,
                   "more rows than the texture's height"},
        BrokenCase{"TextureColourNotHex", &kTexture, "size 1 1\n# the colour\nrow GG0000\n", 3,
                   "\"GG0000\" is no colour (RRGGBB or AARRGGBB)"},
        BrokenCase{"TextureColourOfSevenDigits", &kTexture, "size 1 1\nfill FF00000\n", 2,
                   "fill takes one colour (RRGGBB or AARRGGBB)"},
        BrokenCase{"TextureRectPastTheEdge", &kTexture, "size 4 4\nrect 2 2 3 1 FFFFFF\n", 2,
                   "the rectangle reaches past the texture"},
        BrokenCase{"TextureRectOfNoWidth", &kTexture, "size 4 4\nrect 0 0 0 1 FFFFFF\n", 2,
                   "rect takes x, y, width, height and a colour"},
        BrokenCase{"TextureUnknownStatement", &kTexture, "size 1 1\nblur 3\n", 2, "\"blur\" is no texture statement"},
        BrokenCase{"FontRowsOfTwoWidths", &kFont, "glyph A\nXX\nX\n", 3, "the glyph's rows differ in width"},
        BrokenCase{"FontGlyphWithoutRowsBeforeAnother", &kFont, "glyph A\nglyph B\nX\n", 2,
                   "the glyph above has no rows"},
        BrokenCase{"FontLastGlyphWithoutRows", &kFont, "glyph A\nX\nglyph B\n", 3, "the glyph has no rows"},
        BrokenCase{"FontCharacterDrawnTwice", &kFont, "glyph A\nX\nglyph U+0041\nX\n", 3,
                   "the character is drawn already (line 1)"},
        BrokenCase{"FontGlyphInTheEscapeRange", &kFont, "glyph U+E010\nX\n", 1,
                   "characters U+E000 to U+E100 are the string tables' escapes"},
        BrokenCase{"FontGlyphOfTwoCharacters", &kFont, "glyph AB\nX\n", 1,
                   "glyph takes one character or U+ and its hexadecimal code"},
        BrokenCase{"FontGlyphCodeZero", &kFont, "glyph U+0000\nX\n", 1,
                   "glyph takes one character or U+ and its hexadecimal code"},
        BrokenCase{"FontWithoutGlyphs", &kFont, "colour FFFFFF\n", 1, "the font has no glyphs"},
        BrokenCase{"FontLineHeightZero", &kFont, "line-height 0\nglyph A\nX\n", 1,
                   "line-height takes a number from 1 to 1024"},
        BrokenCase{"FontGlyphTooWide", &kFont, "glyph A\n" + std::string(256, 'X') + "\n", 2,
                   "a glyph is at most 255 texels wide and high"},
        BrokenCase{"FontRowBeforeAnyGlyph", &kFont, "X.X\n", 1, "\"X.X\" is no font statement"},
        BrokenCase{"StringIdZero", &kStrings, "0 zero Zero\n", 1,
                   "an entry is an id from 1 to 0xFFFFFFFF, a label and its text"},
        BrokenCase{"StringIdPastThirtyTwoBits", &kStrings, "0x100000000 big Big\n", 1,
                   "an entry is an id from 1 to 0xFFFFFFFF, a label and its text"},
        BrokenCase{"StringIdWithALeadingZero", &kStrings, "010 ten Ten\n", 1,
                   "an entry is an id from 1 to 0xFFFFFFFF, a label and its text"},
        BrokenCase{"StringWithoutALabel", &kStrings, "12\n", 1,
                   "an entry is an id from 1 to 0xFFFFFFFF, a label and its text"},
        BrokenCase{"StringIdGivenTwice", &kStrings, "5 a A\n# again\n5 b B\n", 3, "the id 5 is given already (line 1)"},
        BrokenCase{"StringLabelTooLong", &kStrings, "1 " + kLongLabel + " Text\n", 1,
                   "a label is 1 to 63 printable characters without blanks"},
        BrokenCase{"StringNotUtf8", &kStrings, "1 a bad \xC3\x28\n", 1, "the text is not UTF-8"},
        BrokenCase{"StringOverlongUtf8", &kStrings, "1 a \xC0\xAF\n", 1, "the text is not UTF-8"},
        BrokenCase{"StringTruncatedUtf8", &kStrings, "1 a end \xE2\x82\n", 1, "the text is not UTF-8"},
        BrokenCase{"StringInTheEscapeRange", &kStrings, "1 a x\xEE\x80\x85\n", 1,
                   "characters U+E000 to U+E100 are the tables' escapes"},
        BrokenCase{"StringUnknownBackslash", &kStrings, "1 a tab\\there\n", 1, "a backslash starts \\n or \\\\ only"},
        BrokenCase{"StringTooLong", &kStrings, "1 a " + std::string(4097, 'w') + "\n", 1,
                   "the text is longer than 4096 units"},
        BrokenCase{"SampleWithoutSound", &kSample, "rate 22050\n", 1, "the sample has no sound"},
        BrokenCase{"SampleRateTooLow", &kSample, "rate 100\ntone 440 1\n", 1, "the rate is 4000 to 48000 frames a second"},
        BrokenCase{"SampleOfTwelveBits", &kSample, "bits 12\ntone 440 1\n", 1, "a sample has 8 or 16 bits"},
        BrokenCase{"SampleOfThreeChannels", &kSample, "channels 3\ntone 440 1\n", 1, "a sample has 1 or 2 channels"},
        BrokenCase{"SampleGroupPastAByte", &kSample, "group 256\ntone 440 1\n", 1, "the volume group is 0 to 255"},
        BrokenCase{"SampleFormatAfterASound", &kSample, "tone 440 0.1\nrate 8000\n", 2,
                   "the format comes before the first sound"},
        BrokenCase{"SampleToneOfNoFrequency", &kSample, "tone 0 0.1\n", 1,
                   "tone takes a frequency of 1 to 20000 Hz and a length"},
        BrokenCase{"SampleNoiseOfNoLength", &kSample, "noise 0\n", 1, "a length is seconds above 0 and at most 30"},
        BrokenCase{"SampleEnvelopeLongerThanTheTone", &kSample, "tone 440 0.1 attack 0.08 release 0.05\n", 1,
                   "the attack and release are longer than the sound"},
        BrokenCase{"SampleUnknownSetting", &kSample, "tone 440 0.1 pitch 2\n", 1, "\"pitch\" is no setting of tone"},
        BrokenCase{"SampleSeedOfATone", &kSample, "tone 440 0.1 seed 3\n", 1, "\"seed\" is no setting of tone"},
        BrokenCase{"SampleSettingWithoutValue", &kSample, "noise 0.1 amplitude\n", 1, "\"amplitude\" has no value"},
        BrokenCase{"SampleAmplitudePastFull", &kSample, "noise 0.1 amplitude 1.5\n", 1,
                   "amplitude 1.5 is out of range"},
        BrokenCase{"SampleSilenceWithASetting", &kSample, "silence 0.1 amplitude 1\n", 1,
                   "silence takes only a length"},
        BrokenCase{"SampleLongerThanThirtySeconds", &kSample, "tone 440 20\ntone 440 20\n", 2,
                   "the sample is longer than 30 seconds"},
        BrokenCase{"SampleUnknownStatement", &kSample, "beep 1\n", 1, "\"beep\" is no sample statement"},
        BrokenCase{"MaterialWithoutATechnique", &kMaterial, "# nothing\n", 1, "the material has no technique"},
        BrokenCase{"MaterialPassBeforeATechnique", &kMaterial, "pass\n", 1, "a technique comes first"},
        BrokenCase{"MaterialTextureOutsideAPass", &kMaterial, "technique 0\ntexture 0 stripe\n", 2,
                   "\"texture\" belongs to a pass: a pass statement comes first"},
        BrokenCase{"MaterialTechniqueWithoutItsHash", &kMaterial, "technique\n", 1,
                   "technique takes its name hash, a number"},
        BrokenCase{"MaterialNinthTechnique", &kMaterial, Repeated("technique 0\n", 9), 9,
                   "a material has at most 8 techniques"},
        BrokenCase{"MaterialNinthPass", &kMaterial, "technique 0\n" + Repeated("pass\n", 9), 10,
                   "a technique has at most 8 passes"},
        BrokenCase{"MaterialStageSixteen", &kMaterial, "technique 0\npass\ntexture 16 stripe\n", 3,
                   "texture takes a stage from 0 to 15 and the texture record's name"},
        BrokenCase{"MaterialStageUsedTwice", &kMaterial, "technique 0\npass\ntexture 2 a\ntexture 2 b\n", 4,
                   "the pass has a texture on stage 2 already"},
        BrokenCase{"MaterialTextureSettingUnknown", &kMaterial, "technique 0\npass\ntexture 0 a wrap 1\n", 3,
                   "a texture's settings are addressing and filter, each 0 to 255"},
        BrokenCase{"MaterialTwoVertexShaders", &kMaterial,
                   "technique 0\npass\nvertex-shader one\nvertex-shader two\n", 4,
                   "the pass has its vertex-shader already"},
        BrokenCase{"MaterialRenderStateUnknown", &kMaterial, "technique 0\npass\nstate 31 1\n", 3,
                   "a render state is 0 to 30"},
        BrokenCase{"MaterialRenderStateValuePastThirtyTwoBits", &kMaterial, "technique 0\npass\nstate 4 0x100000000\n",
                   3, "\"0x100000000\" is no 32-bit number"},
        BrokenCase{"MaterialUnknownStatement", &kMaterial, "technique 0\npass\nshine 3\n", 3,
                   "\"shine\" is no material statement"},
        BrokenCase{"ShapesBoxOfNoSize", &kShapes, "box 0 0 0 1 0 1\n", 1,
                   "box takes a centre x y z and sizes x y z above 0"},
        BrokenCase{"ShapesBoxMissingANumber", &kShapes, "quad 0 0 0 1 1\nbox 0 0 0 1 1\n", 2,
                   "box takes a centre x y z and sizes x y z above 0"},
        BrokenCase{"ShapesQuadWithThreeSizes", &kShapes, "quad 0 0 0 1 1 1\n", 1,
                   "quad takes a centre x y z and sizes x z above 0"},
        BrokenCase{"ShapesCylinderOfTwoSides", &kShapes, "cylinder 0 0 0 1 1 2\n", 1,
                   "cylinder takes a centre x y z, a radius and a height above 0 and 3 to 64 sides"},
        BrokenCase{"ShapesCylinderOfTooManySides", &kShapes, "cylinder 0 0 0 1 1 65\n", 1,
                   "cylinder takes a centre x y z, a radius and a height above 0 and 3 to 64 sides"},
        BrokenCase{"ShapesNegativeMaterial", &kShapes, "material -1\nbox 0 0 0 1 1 1\n", 1,
                   "material takes a number from 0 to 2147483647"},
        BrokenCase{"ShapesFarOutside", &kShapes, "box 2000000 0 0 1 1 1\n", 1,
                   "box takes a centre x y z and sizes x y z above 0"},
        BrokenCase{"ShapesUnknownStatement", &kShapes, "sphere 0 0 0 1\n", 1, "\"sphere\" is no shape statement"},
        BrokenCase{"ShapesNone", &kShapes, "material 3\n", 1, "the mesh has no shapes"},
        BrokenCase{"ShapesPastTheTriangleCount", &kShapes, Repeated("box 0 0 0 1 1 1\n", 5462), 5462,
                   "a mesh holds at most 65535 vertices and 65535 triangles"},
        BrokenCase{"ModelShapeBeforeTheFormat", &kModel, "material wood\nbox 0 0 0 1 1 1\n", 2,
                   "a shape comes after the model's format"},
        BrokenCase{"ModelShapeBeforeAMaterial", &kModel, "format plain\n# no material yet\nquad 0 0 0 1 1\n", 3,
                   "a shape comes after a material"},
        BrokenCase{"ModelFormatTwice", &kModel, "format plain\nformat other\n", 2, "the vertex format is given once"},
        BrokenCase{"ModelMaterialWithoutAName", &kModel, "format plain\nmaterial\n", 2,
                   "material takes the name of a material record"},
        BrokenCase{"ModelColourNotHex", &kModel, "format plain\ncolour red\n", 2, "colour takes RRGGBB or AARRGGBB"},
        BrokenCase{"ModelBoxOfNoDepth", &kModel, "format plain\nmaterial wood\nbox 0 0 0 1 1 0\n", 3,
                   "box takes a centre x y z and sizes x y z above 0"},
        BrokenCase{"ModelQuadFarOutside", &kModel, "format plain\nmaterial wood\nquad 0 -2000000 0 1 1\n", 3,
                   "quad takes a centre x y z and sizes x z above 0"},
        BrokenCase{"ModelCylinderOfTooManySides", &kModel, "format plain\nmaterial wood\ncylinder 0 0 0 1 1 65\n", 3,
                   "cylinder takes a centre x y z, a radius and a height above 0 and 3 to 64 sides"},
        BrokenCase{"ModelUnknownStatement", &kModel, "format plain\nsphere 0 0 0 1\n", 2,
                   "\"sphere\" is no model statement"},
        BrokenCase{"ModelWithoutShapes", &kModel, "format plain\nmaterial wood\n", 2, "the model has no shapes"},
        BrokenCase{"ModelSixtyFifthMaterialRun", &kModel,
                   "format plain\n" + Repeated("material a\nquad 0 0 0 1 1\nmaterial b\nquad 0 0 0 1 1\n", 33), 131,
                   "a model holds at most 64 runs of shapes of one material"},
        BrokenCase{"ModelPastTheVertexCount", &kModel,
                   "format plain\nmaterial wood\n" + Repeated("box 0 0 0 1 1 1\n", 2731), 2733,
                   "a model holds at most 65535 vertices and 65535 triangles a material run"},
        BrokenCase{"FormatOfAnUnknownKind", &kFormat, "kind 250\n", 1,
                   "kind takes the number of a built-in vertex kind"},
        BrokenCase{"FormatKindTwice", &kFormat, "kind 0\nkind 0\n", 2, "the kind is given once"},
        BrokenCase{"FormatWithoutAKind", &kFormat, "# nothing\n", 1, "the vertex format names no kind"},
        BrokenCase{"FormatUnknownStatement", &kFormat, "stride 36\n", 1, "\"stride\" is no vertex format statement"},
        BrokenCase{"ActorBoneOfAnUnknownParent", &kActor, "format plain\nbone root - 0 0 0\nbone arm hand 1 0 0\n", 3,
                   "the parent \"hand\" is no earlier bone"},
        BrokenCase{"ActorBoneTwice", &kActor, "bone root - 0 0 0\nbone root - 0 0 0\n", 2,
                   "bone \"root\" is given twice"},
        BrokenCase{"ActorBoneWithHalfATurn", &kActor, "bone root - 0 0 0 90\n", 1,
                   "bone takes a name, its parent (- for none), x y z and a turn x y z in degrees"},
        BrokenCase{"ActorSixtyFifthBone", &kActor, ChainOfBones(65), 65, "an actor holds at most 64 bones"},
        BrokenCase{"ActorBoneAfterAnAnimation", &kActor, "bone root - 0 0 0\nanim Fly 10\nbone arm root 0 0 0\n", 3,
                   "the bones come before the animations"},
        BrokenCase{"ActorMeshOfNoBone", &kActor, "bone root - 0 0 0\nmesh arm\n", 2, "\"arm\" is no bone"},
        BrokenCase{"ActorSecondMeshOfABone", &kActor, "bone root - 0 0 0\nmesh root\nmesh root\n", 3,
                   "bone \"root\" has its mesh already"},
        BrokenCase{"ActorShapeBeforeAMesh", &kActor, "format plain\nbone root - 0 0 0\nbox 0 0 0 1 1 1\n", 3,
                   "a shape comes after a mesh statement naming its bone"},
        BrokenCase{"ActorMaterialBeforeAMesh", &kActor, "format plain\nbone root - 0 0 0\nmaterial flat\n", 3,
                   "a mesh's material and colour come after its mesh statement"},
        BrokenCase{"ActorShapeBeforeTheFormat", &kActor,
                   "bone root - 0 0 0\nmesh root\nmaterial flat\nbox 0 0 0 1 1 1\n", 4,
                   "a shape comes after the actor's format"},
        BrokenCase{"ActorBadShape", &kActor,
                   "format plain\nbone root - 0 0 0\nmesh root\nmaterial flat\nbox 0 0 0 1 1 0\n", 5,
                   "box takes a centre x y z and sizes x y z above 0"},
        BrokenCase{"ActorWithoutBones", &kActor, "format plain\n", 1, "the actor has no bones"},
        BrokenCase{"ActorWithoutAnimations", &kActor,
                   "format plain\nbone root - 0 0 0\nmesh root\nmaterial flat\nbox 0 0 0 1 1 1\n", 5,
                   "the actor has no animations (its rest pose is its first animation's start)"},
        BrokenCase{"ActorWithoutShapes", &kActor, "format plain\nbone root - 0 0 0\nanim Fly 1\n", 3,
                   "the actor has no shapes"},
        BrokenCase{"ActorEmptyMesh", &kActor,
                   "format plain\nbone root - 0 0 0\nbone arm root 0 0 0\nmesh root\nmaterial flat\n"
                   "box 0 0 0 1 1 1\nmesh arm\nanim Fly 1\n",
                   8, "the mesh of bone \"arm\" has no shapes"},
        BrokenCase{"ActorAnimationOfNoFrames", &kActor, "bone root - 0 0 0\nanim Fly 0\n", 2,
                   "anim takes a name and its length in frames, 1 to 65535"},
        BrokenCase{"ActorAnimationTwice", &kActor, "bone root - 0 0 0\nanim Fly 10\nanim Fly 10\n", 3,
                   "animation \"Fly\" is given twice"},
        BrokenCase{"ActorAnimationsPastTheTimeline", &kActor, "bone root - 0 0 0\nanim A 40000\nanim B 30000\n", 3,
                   "the animations together are at most 65535 frames"},
        BrokenCase{"ActorKeyBeforeAnAnimation", &kActor, "bone root - 0 0 0\nkey root 0 move 0 0 0\n", 2,
                   "a key comes after its animation"},
        BrokenCase{"ActorKeyPastItsAnimation", &kActor, "bone root - 0 0 0\nanim Fly 10\nkey root 11 move 0 0 0\n", 3,
                   "key takes a bone and a frame from 0 to the animation's length"},
        BrokenCase{"ActorKeyOfNoBone", &kActor, "bone root - 0 0 0\nanim Fly 10\nkey arm 1 move 0 0 0\n", 3,
                   "\"arm\" is no bone"},
        BrokenCase{"ActorKeyThatDoesNothing", &kActor, "bone root - 0 0 0\nanim Fly 10\nkey root 1\n", 3,
                   "a key moves or turns its bone"},
        BrokenCase{"ActorKeyMovingTwice", &kActor, "bone root - 0 0 0\nanim Fly 10\nkey root 1 move 0 0 0 move 1 1 1\n",
                   3, "a key gives move x y z and turn x y z in degrees, each once"},
        BrokenCase{"ActorKeysOutOfOrder", &kActor,
                   "bone root - 0 0 0\nanim Fly 10\nkey root 5 turn 0 0 0\nkey root 5 turn 0 10 0\n", 4,
                   "a bone's keys of one kind come in rising frames"},
        BrokenCase{"ActorUnknownStatement", &kActor, "skin root\n", 1, "\"skin\" is no actor statement"}),
    test_support::CaseNameFrom(&BrokenCase::name));

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct RerunCase {
    const char* name;
    const SourceKind* kind;
    const char* good;
    const char* bad;
};
void PrintTo(const RerunCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<RerunCase> kReruns = {
    {"Texture", &kTexture, "size 1 1\nfill FFFFFF\n", "size 1 1\nfill white\n"},
    {"Font", &kFont, "glyph A\nX\n", "glyph A\n"},
    {"Strings", &kStrings, "1 a A\n", "1 a A\n1 b B\n"},
    {"Sample", &kSample, "tone 440 0.1\n", "tone 440 -1\n"},
    {"Material", &kMaterial, "technique 0\npass\n", "technique 0\nstate 4 1\n"},
    {"Shapes", &kShapes, "box 0 0 0 1 1 1\n", "box 0 0 0 1 1\n"},
    {"Model", &kModel, "format plain\nmaterial wood\nbox 0 0 0 1 1 1\n", "format plain\nbox 0 0 0 1 1 1\n"},
    {"VertexFormat", &kFormat, "kind 0\n", "kind -1\n"},
    {"Actor", &kActor,
     "format plain\nbone root - 0 0 0\nmesh root\nmaterial flat\nbox 0 0 0 1 1 1\nanim Fly 1\n",
     "format plain\nbone root - 0 0 0\nmesh root\nmaterial flat\nbox 0 0 0 1 1\n"},
};

class BrokenRerun : public ::testing::TestWithParam<RerunCase> {};

TEST_P(BrokenRerun, AFailedRunRemovesTheRecordAnEarlierRunWrote)
{
    const RerunCase& c = GetParam();
    test_support::TempFolder folder;
    const std::string source = folder.File(c.kind->source), record = folder.File(c.kind->record);
    std::vector<std::string> args;
    if (*c.kind->command != 0)
        args.push_back(c.kind->command);
    args.push_back(source);
    args.push_back(record);
    std::string error;
    WriteText(source, c.good);
    ASSERT_EQ(c.kind->frontEnd(args, &error), 0) << error;
    ASSERT_TRUE(test_support::FileExists(record));
    WriteText(source, c.bad);
    EXPECT_EQ(c.kind->frontEnd(args, &error), 1);
    EXPECT_EQ(error.rfind(source + ":", 0), 0u) << error;
    EXPECT_FALSE(test_support::FileExists(record));
}

TEST_P(BrokenRerun, TheBuiltToolExitsNonZeroAndLeavesNothing)
{
    const RerunCase& c = GetParam();
    test_support::TempFolder folder;
    const std::string source = folder.File(c.kind->source), record = folder.File(c.kind->record);
    const std::string program = c.kind->program;
    const size_t blank = program.find(' ');
    const std::string arguments = (blank == std::string::npos ? std::string() : program.substr(blank + 1) + " ") +
                                  "\"" + source + "\" \"" + record + "\"";
    const std::string executable = program.substr(0, blank);
    WriteText(source, c.good);
    test_support::ProcessResult result = test_support::RunProgram(executable, arguments, 60000);
    ASSERT_TRUE(result.started) << executable;
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(test_support::FileExists(record));
    WriteText(source, c.bad);
    result = test_support::RunProgram(executable, arguments, 60000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_FALSE(test_support::FileExists(record));
    EXPECT_FALSE(test_support::FileExists(record + ".part"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenRerun, ::testing::ValuesIn(kReruns), test_support::CaseNameFrom(&RerunCase::name));

} // namespace
} // namespace content_tests
