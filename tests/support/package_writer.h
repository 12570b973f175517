#pragma once
// Builds package files (".pc") from a list of (name, type code, bytes) or from a folder,
// with streamed sections stored plain or deflated. Tests make every package fixture with
// it; the package-writer tool is its command-line front end.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct Package;
struct bkFile;

namespace test_support {

using Bytes = std::vector<uint8_t>;

struct PackageWriterOptions {
    uint32_t blockSize = 64;
    uint32_t idSeed = 0;
    uint32_t version = 164;
    uint32_t flags = 0;          // written as they are, to make refused files too
    uint32_t windowSize = 0;     // section window; non-zero makes the sections inflated
    uint32_t infoA = 0;
    uint32_t infoB = 0;
    bool filenames = true;       // write the filename blob
    bool residentHeaderOnly = false;  // limit the loaded part to the header, records and blob
};

// Where a section landed, for the resource that reads it.
struct SectionPlacement {
    uint64_t position;   // in the package's section data
    uint32_t storedSize;
    uint32_t unpackedSize;
};

class PackageWriter {
public:
    explicit PackageWriter(const PackageWriterOptions& options = {});

    // `type` is four characters such as "TEXR".
    void Add(const std::string& name, const char* type, const Bytes& data, uint32_t word = 0);
    // Appends a section behind the body; deflated when `compress` (and smaller so).
    SectionPlacement AddSection(const Bytes& data, bool compress);
    // Adds every file under `folder`: the name is the path below it without its extension
    // ('\' separated), in lower case so that the folded name hash finds it, the type the extension in capitals ("logo.texr" is a TEXR; a
    // three-letter extension gets a leading '_'), except that a plain pixmap ("logo.ppm",
    // text) becomes the TEXR record of its picture. False with `error` set when a file
    // cannot be read, has no usable extension or is a pixmap that does not read.
    bool AddFolder(const std::string& folder, std::string* error);

    Bytes Build() const;
    bool Write(const std::string& path) const;

private:
    struct Entry {
        std::string name;
        uint32_t type;
        Bytes data;
        uint32_t word;
    };
    PackageWriterOptions options_;
    std::vector<Entry> entries_;
    Bytes sections_;
};

// The type code of four characters, as the records hold it.
uint32_t TypeCode(const char* type);
// Hash of a packed file's name as records hold it.
uint32_t PackedNameHash(const std::string& name);
// The name a file added by AddFolder is packed under (its name in lower case), and the hash
// that record is filed under: what a source refers to another record of its package by.
std::string FolderRecordName(const std::string& name);
uint32_t FolderRecordHash(const std::string& name);

// Little-endian access to a built package, for tests that damage one.
uint32_t GetU32(const Bytes& bytes, size_t offset);
void PutU32(Bytes& bytes, size_t offset, uint32_t value);

// Display resource records as packages store them, written at the stored offsets (the
// first 48 bytes, the kernel's header, left zero).
struct StoredVertexBuffer {
    uint32_t count = 0;
    uint32_t stride = 0;
    uint32_t flags = 0;
    uint32_t kind = 127;
    uint32_t formatHash = 0;
    Bytes data;  // copy 0, then copy 1 for buffers with two copies; none: offset 0
};
Bytes VertexBufferRecord(const StoredVertexBuffer& record);
struct StoredIndexBuffer {
    uint32_t count = 0;
    uint32_t flags = 0;
    Bytes data;
};
Bytes IndexBufferRecord(const StoredIndexBuffer& record);
struct StoredTexture {
    uint8_t format = 1;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t flags = 0;   // 0x2 cube, 0x100 volume
    uint8_t levels = 1;
    uint8_t frames = 1;
    uint16_t depth = 1;
    std::vector<uint32_t> durations;  // one per frame table entry
    Bytes pixels;
};
// Room for the frame table and durations is the frame count's, or six for a cube.
Bytes TextureRecord(const StoredTexture& record);
// The folder type of a plain pixmap, and its picture as a one-level A8R8G8B8 texture: "P3",
// width, height, maximum, then red, green and blue of each pixel from the top row ('#'
// comments to the end of the line). False with `error` set when it does not read whole.
constexpr char kPlainPixmapType[] = "_PPM";
bool PlainPixmapTexture(const std::string& text, StoredTexture* out, std::string* error);
struct StoredRenderTarget {
    uint32_t flags = 0;
    uint32_t sizeFlags = 0;
    uint32_t clearFlags = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t colourBits = 32;
    uint8_t depthBits = 0;
    uint8_t clear[4] = {};  // red, green, blue, alpha (8-bit)
    uint8_t clearStencil = 0;
    uint8_t surfaces = 1;
    float clearDepth = 1.0f;
    uint8_t kind = 4;
};
Bytes RenderTargetRecord(const StoredRenderTarget& record);
// A font block: type, line height, its glyph table and, when `texture` has a size, the
// texture record embedded behind the table (its offset at byte 56).
struct StoredFixedGlyph {
    uint8_t x = 0, y = 0, width = 0, height = 0;
};
struct StoredSearchedGlyph {
    uint16_t code = 0;
    uint16_t x = 0, y = 0;
    uint8_t width = 0, height = 0;
};
struct StoredFont {
    int32_t type = 0;
    float lineHeight = 0.0f;
    std::vector<StoredFixedGlyph> fixed;        // type 0: codes 27 upward
    std::vector<StoredSearchedGlyph> searched;  // types 1 and 2, as given (sorted by the caller)
    StoredTexture texture;                      // none while its width is 0
};
Bytes FontRecord(const StoredFont& record);
struct StoredSplash {
    uint32_t imageWidth = 0, imageHeight = 0, tileWidth = 0, tileHeight = 0;
    std::vector<uint32_t> textures;  // name hashes
};
Bytes SplashRecord(const StoredSplash& record);
struct StoredLightMatrix {
    uint32_t kind = 0;
    int32_t sizeX = 0, sizeY = 0, sizeZ = 0;
    uint32_t textures[3] = {};  // name hashes at 144, 148, 152
    Bytes data;                 // the inline grid from byte 156
};
Bytes LightMatrixRecord(const StoredLightMatrix& record);
struct StoredSubtitleEntry {
    float start = 0.0f, duration = 0.0f;
    float scaleX = 0.0f, scaleY = 0.0f;
    uint8_t r = 0, g = 0, b = 0, a = 0;
    std::string firstText, secondText;  // stored behind the entries; empty: reference 0
};
Bytes SubtitleRecord(const std::vector<StoredSubtitleEntry>& entries);
// A string-table entry: its id, text, label and escape table (12-byte records; none: offset
// and count 0). `escapeOffset` and `escapeCount`, when set, are written in place of the real
// ones, to make damaged tables.
struct StoredStringEscape {
    uint8_t bytes[12] = {};
};
struct StoredStringEntry {
    uint32_t id = 0;
    std::u16string text;
    std::string label;
    std::vector<StoredStringEscape> escapes;
    int64_t escapeOffset = -1;
    int64_t escapeCount = -1;
};
Bytes StringTableRecord(const std::vector<StoredStringEntry>& entries);
// Escape records by kind: an image (texture name hash), an insertion (variable name hash,
// maximum inserted length, argument length) and an effect with its bytes 4 to 10.
StoredStringEscape ImageEscape(uint32_t textureHash);
StoredStringEscape InsertEscape(uint32_t variableHash, uint16_t maximum, uint16_t argumentLength);
StoredStringEscape EffectEscape(uint8_t kind, std::initializer_list<uint8_t> bytes4To10 = {});

// A stand-in for the background loader: checks the bytes of a package file, loads its
// resident part, reads its separate copies and sets it up, as the loader does, on this
// thread. Returns the loader's completion code (0 done, 3 bad header or short data, 4
// nothing to load or rejected, 8 chunk list failed) and the package on 0. The package
// takes `file` (may be null).
int LoadPackageImage(const Bytes& bytes, const std::string& fileName, Package** package, bkFile* file = nullptr);
// The same from a file on disk, keeping the file open in the package.
int LoadPackageFile(const std::string& path, Package** package);

} // namespace test_support
