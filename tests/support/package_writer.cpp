#include "support/package_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <zlib.h>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"

namespace test_support {
namespace {

uint64_t RoundUp(uint64_t value, uint64_t block)
{
    return (value + block - 1) / block * block;
}

} // namespace

uint32_t TypeCode(const char* type)
{
    uint32_t code = 0;
    for (int i = 0; i < 4 && type[i] != '\0'; ++i)
        code |= uint32_t(uint8_t(type[i])) << (8 * i);
    return code;
}

uint32_t PackedNameHash(const std::string& name)
{
    return HashNameExact(name.c_str());
}

// Records are filed under the exact-case hash of the packed name, and the program asks for
// strings, fonts, textures, models and worlds by the folded hash of their names: packed in
// lower case, a file is found whatever the case its source was given in.
std::string FolderRecordName(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

uint32_t FolderRecordHash(const std::string& name)
{
    return PackedNameHash(FolderRecordName(name));
}

uint32_t GetU32(const Bytes& bytes, size_t offset)
{
    return bkReadU32(bytes.data(), offset);
}

void PutU32(Bytes& bytes, size_t offset, uint32_t value)
{
    bkWriteU32(bytes.data(), offset, value);
}

Bytes VertexBufferRecord(const StoredVertexBuffer& record)
{
    constexpr size_t kHeader = 108;
    Bytes bytes(kHeader + record.data.size(), 0);
    bkWriteU32(bytes.data(), 56, record.count);
    bkWriteU32(bytes.data(), 60, record.stride);
    bkWriteU32(bytes.data(), 64, record.flags);
    bkWriteU32(bytes.data(), 68, record.kind);
    bkWriteU32(bytes.data(), 84, record.formatHash);
    bkWriteU32(bytes.data(), 88, record.data.empty() ? 0 : uint32_t(kHeader));
    std::copy(record.data.begin(), record.data.end(), bytes.begin() + kHeader);
    return bytes;
}

Bytes IndexBufferRecord(const StoredIndexBuffer& record)
{
    constexpr size_t kHeader = 96;
    Bytes bytes(kHeader + record.data.size(), 0);
    bkWriteU32(bytes.data(), 48, record.count);
    bkWriteU32(bytes.data(), 56, record.flags);
    bkWriteU32(bytes.data(), 76, record.data.empty() ? 0 : uint32_t(kHeader));
    std::copy(record.data.begin(), record.data.end(), bytes.begin() + kHeader);
    return bytes;
}

bool PlainPixmapTexture(const std::string& text, StoredTexture* out, std::string* error)
{
    // Comments run from '#' to the end of their line; the rest is words.
    std::string words;
    bool comment = false;
    for (char c : text) {
        if (c == '#')
            comment = true;
        else if (c == '\n' || c == '\r')
            comment = false;
        words.push_back(comment ? ' ' : c);
    }
    std::istringstream in(words);
    std::string magic;
    long width = 0, height = 0, maximum = 0;
    if (!(in >> magic) || magic != "P3") {
        *error = "not a plain pixmap (P3)";
        return false;
    }
    if (!(in >> width >> height >> maximum) || width < 1 || height < 1 || width > 4096 || height > 4096 ||
        maximum < 1 || maximum > 65535) {
        *error = "the pixmap's size or maximum is not usable";
        return false;
    }
    StoredTexture texture;
    texture.format = 1;  // A8R8G8B8
    texture.width = uint16_t(width);
    texture.height = uint16_t(height);
    texture.pixels.reserve(size_t(width) * size_t(height) * 4);
    for (long i = 0; i < width * height; ++i) {
        long rgb[3] = {};
        for (long& channel : rgb) {
            if (!(in >> channel) || channel < 0 || channel > maximum) {
                *error = "pixel " + std::to_string(i) + " is missing or out of range";
                return false;
            }
            channel = (channel * 255 + maximum / 2) / maximum;
        }
        // Little-endian 0xAARRGGBB: blue, green, red, alpha.
        texture.pixels.push_back(uint8_t(rgb[2]));
        texture.pixels.push_back(uint8_t(rgb[1]));
        texture.pixels.push_back(uint8_t(rgb[0]));
        texture.pixels.push_back(0xFF);
    }
    std::string rest;
    if (in >> rest) {
        *error = "words after the last pixel";
        return false;
    }
    *out = std::move(texture);
    return true;
}

Bytes TextureRecord(const StoredTexture& record)
{
    constexpr size_t kFrameTable = 124;
    const size_t entries = (record.flags & 0x2) != 0 ? 6 : record.frames;
    const size_t durationsAt = kFrameTable + 4 * entries;
    const size_t pixelsAt = durationsAt + 4 * entries;
    Bytes bytes(pixelsAt + record.pixels.size(), 0);
    bytes[60] = record.format;
    bkWriteU16(bytes.data(), 62, record.width);
    bkWriteU16(bytes.data(), 64, record.height);
    bkWriteU16(bytes.data(), 66, record.flags);
    bytes[77] = record.levels;
    bytes[78] = record.frames;
    uint32_t total = 0;
    for (size_t i = 0; i < record.durations.size() && i < entries; ++i) {
        bkWriteU32(bytes.data(), durationsAt + 4 * i, record.durations[i]);
        total += record.durations[i];
    }
    bkWriteU32(bytes.data(), 84, total);
    bkWriteU16(bytes.data(), 90, record.depth);
    std::copy(record.pixels.begin(), record.pixels.end(), bytes.begin() + long(pixelsAt));
    return bytes;
}

Bytes FontRecord(const StoredFont& record)
{
    Bytes bytes(64, 0);
    bkWriteU32(bytes.data(), 48, uint32_t(record.type));
    uint32_t lineHeight;
    std::memcpy(&lineHeight, &record.lineHeight, sizeof lineHeight);
    bkWriteU32(bytes.data(), 52, lineHeight);
    if (record.type == 0) {
        for (const StoredFixedGlyph& g : record.fixed)
            bytes.insert(bytes.end(), {g.x, g.y, g.width, g.height});
    } else {
        bytes.resize(80, 0);
        bkWriteU32(bytes.data(), 64, uint32_t(record.searched.size()));
        for (const StoredSearchedGlyph& g : record.searched) {
            const size_t at = bytes.size();
            bytes.resize(at + 8, 0);
            bkWriteU16(bytes.data(), at, g.code);
            bkWriteU16(bytes.data(), at + 2, g.x);
            bkWriteU16(bytes.data(), at + 4, g.y);
            bytes[at + 6] = g.width;
            bytes[at + 7] = g.height;
        }
    }
    if (record.texture.width != 0) {
        bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
        bkWriteU32(bytes.data(), 56, uint32_t(bytes.size()));
        const Bytes texture = TextureRecord(record.texture);
        bytes.insert(bytes.end(), texture.begin(), texture.end());
    }
    return bytes;
}

Bytes SplashRecord(const StoredSplash& record)
{
    Bytes bytes(196, 0);
    bkWriteU32(bytes.data(), 48, record.imageWidth);
    bkWriteU32(bytes.data(), 52, record.imageHeight);
    bkWriteU32(bytes.data(), 56, record.tileWidth);
    bkWriteU32(bytes.data(), 60, record.tileHeight);
    bkWriteU32(bytes.data(), 64, uint32_t(record.textures.size()));
    for (size_t i = 0; i < record.textures.size() && i < 16; ++i)
        bkWriteU32(bytes.data(), 68 + 4 * i, record.textures[i]);
    return bytes;
}

Bytes LightMatrixRecord(const StoredLightMatrix& record)
{
    Bytes bytes(156, 0);
    bkWriteU32(bytes.data(), 48, record.kind);
    bkWriteU32(bytes.data(), 52, uint32_t(record.sizeX));
    bkWriteU32(bytes.data(), 56, uint32_t(record.sizeY));
    bkWriteU32(bytes.data(), 60, uint32_t(record.sizeZ));
    for (size_t i = 0; i < 3; ++i)
        bkWriteU32(bytes.data(), 144 + 4 * i, record.textures[i]);
    bytes.insert(bytes.end(), record.data.begin(), record.data.end());
    return bytes;
}

Bytes SubtitleRecord(const std::vector<StoredSubtitleEntry>& entries)
{
    Bytes bytes(52 + 28 * entries.size(), 0);
    bkWriteU32(bytes.data(), 48, uint32_t(entries.size()));
    auto putFloat = [&bytes](size_t at, float value) { bkWriteF32(bytes.data(), at, value); };
    auto putText = [&bytes](size_t at, const std::string& text) {
        if (text.empty())
            return;
        bkWriteU32(bytes.data(), at, uint32_t(bytes.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const StoredSubtitleEntry& e = entries[i];
        const size_t at = 52 + 28 * i;
        putFloat(at, e.start);
        putFloat(at + 4, e.duration);
        putFloat(at + 8, e.scaleX);
        putFloat(at + 12, e.scaleY);
        bytes[at + 16] = e.r;
        bytes[at + 17] = e.g;
        bytes[at + 18] = e.b;
        bytes[at + 19] = e.a;
        putText(at + 20, e.firstText);
        putText(at + 24, e.secondText);
    }
    return bytes;
}

Bytes StringTableRecord(const std::vector<StoredStringEntry>& entries)
{
    const size_t count = entries.size();
    Bytes bytes(4 + count * 24, 0);
    bkWriteU32(bytes.data(), 0, uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        const StoredStringEntry& e = entries[i];
        const size_t entry = 4 + i * 24;
        if (!e.escapes.empty()) {
            while (bytes.size() % 4 != 0)
                bytes.push_back(0);
            bkWriteU32(bytes.data(), entry, uint32_t(bytes.size()));
            bkWriteU32(bytes.data(), entry + 8, uint32_t(e.escapes.size()));
            for (const StoredStringEscape& escape : e.escapes)
                bytes.insert(bytes.end(), std::begin(escape.bytes), std::end(escape.bytes));
        }
        if (e.escapeOffset >= 0)
            bkWriteU32(bytes.data(), entry, uint32_t(e.escapeOffset));
        if (e.escapeCount >= 0)
            bkWriteU32(bytes.data(), entry + 8, uint32_t(e.escapeCount));
        if (bytes.size() % 2 != 0)
            bytes.push_back(0);
        bkWriteU32(bytes.data(), entry + 4, uint32_t(bytes.size()));
        for (char16_t c : e.text) {
            bytes.push_back(uint8_t(c & 0xff));
            bytes.push_back(uint8_t(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        bkWriteU32(bytes.data(), entry + 12, uint32_t(bytes.size()));
        bytes.insert(bytes.end(), e.label.begin(), e.label.end());
        bytes.push_back(0);
        bkWriteU32(bytes.data(), entry + 16, e.id);
    }
    return bytes;
}

StoredStringEscape ImageEscape(uint32_t textureHash)
{
    StoredStringEscape escape;
    escape.bytes[0] = 0;
    bkWriteU32(escape.bytes, 4, textureHash);
    return escape;
}

StoredStringEscape InsertEscape(uint32_t variableHash, uint16_t maximum, uint16_t argumentLength)
{
    StoredStringEscape escape;
    escape.bytes[0] = 6;
    bkWriteU16(escape.bytes, 4, maximum);
    bkWriteU16(escape.bytes, 6, argumentLength);
    bkWriteU32(escape.bytes, 8, variableHash);
    return escape;
}

StoredStringEscape EffectEscape(uint8_t kind, std::initializer_list<uint8_t> bytes4To10)
{
    StoredStringEscape escape;
    escape.bytes[0] = kind;
    size_t at = 4;
    for (uint8_t b : bytes4To10) {
        if (at < sizeof escape.bytes)
            escape.bytes[at++] = b;
    }
    return escape;
}

Bytes RenderTargetRecord(const StoredRenderTarget& record)
{
    Bytes bytes(84, 0);
    bkWriteU32(bytes.data(), 52, record.flags);
    bkWriteU32(bytes.data(), 56, record.sizeFlags);
    bkWriteU32(bytes.data(), 60, record.clearFlags);
    bkWriteU16(bytes.data(), 64, record.width);
    bkWriteU16(bytes.data(), 66, record.height);
    bytes[68] = record.colourBits;
    bytes[69] = record.depthBits;
    for (int i = 0; i < 4; ++i)
        bytes[70 + size_t(i)] = record.clear[i];
    bytes[74] = record.clearStencil;
    bytes[75] = record.surfaces;
    std::memcpy(bytes.data() + 76, &record.clearDepth, sizeof(float));
    bytes[80] = record.kind;
    return bytes;
}

PackageWriter::PackageWriter(const PackageWriterOptions& options) : options_(options) {}

void PackageWriter::Add(const std::string& name, const char* type, const Bytes& data, uint32_t word)
{
    entries_.push_back(Entry{name, TypeCode(type), data, word});
}

SectionPlacement PackageWriter::AddSection(const Bytes& data, bool compress)
{
    SectionPlacement placement{sections_.size(), uint32_t(data.size()), uint32_t(data.size())};
    if (compress && !data.empty()) {
        uLongf packedSize = compressBound(uLong(data.size()));
        Bytes packed(packedSize);
        if (compress2(packed.data(), &packedSize, data.data(), uLong(data.size()), Z_BEST_COMPRESSION) == Z_OK &&
            packedSize < data.size()) {
            packed.resize(packedSize);
            placement.storedSize = uint32_t(packedSize);
            sections_.insert(sections_.end(), packed.begin(), packed.end());
            return placement;
        }
    }
    sections_.insert(sections_.end(), data.begin(), data.end());
    return placement;
}

bool PackageWriter::AddFolder(const std::string& folder, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    if (failure) {
        *error = "cannot list " + folder;
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string extension = file.extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
        if (extension.size() == 3)
            extension.insert(extension.begin(), '_');
        if (extension.size() != 4) {
            *error = file.string() + ": the extension does not name a type";
            return false;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            *error = "cannot read " + file.string();
            return false;
        }
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::path relative = fs::relative(file, folder, failure);
        relative.replace_extension();
        std::string name = relative.generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        name = FolderRecordName(name);
        if (extension == kPlainPixmapType) {
            // A picture kept as text in the tree becomes the texture the package holds.
            StoredTexture texture;
            std::string why;
            if (!PlainPixmapTexture(std::string(data.begin(), data.end()), &texture, &why)) {
                *error = file.string() + ": " + why;
                return false;
            }
            Add(name, "TEXR", TextureRecord(texture));
            continue;
        }
        Add(name, extension.c_str(), data);
    }
    return true;
}

Bytes PackageWriter::Build() const
{
    const uint64_t block = options_.blockSize;
    std::vector<const Entry*> sorted;
    for (const Entry& entry : entries_)
        sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
        return PackedNameHash(a->name) < PackedNameHash(b->name);
    });

    Bytes blob;
    std::vector<uint32_t> nameOffsets;
    for (const Entry* entry : sorted) {
        nameOffsets.push_back(uint32_t(blob.size()));
        blob.insert(blob.end(), entry->name.begin(), entry->name.end());
        blob.push_back(0);
    }

    const uint64_t headerArea = RoundUp(kPackageHeaderSize, block);
    const uint64_t tableStart = headerArea;
    const uint64_t blobStart = RoundUp(tableStart + sorted.size() * kPackageRecordSize, block);
    const uint64_t residentEnd = RoundUp(blobStart + (options_.filenames ? blob.size() : 0), block);
    uint64_t at = residentEnd;
    std::vector<uint64_t> dataStarts;
    for (const Entry* entry : sorted) {
        dataStarts.push_back(at);
        at = RoundUp(at + entry->data.size(), block);
    }
    const uint64_t bodyEnd = at;
    const uint64_t sectionStart = RoundUp(bodyEnd, block);
    const uint64_t fileSize = RoundUp(sectionStart + sections_.size(), block);

    Bytes bytes(fileSize, 0);
    PutU32(bytes, kHeaderIdSeed, options_.idSeed);
    PutU32(bytes, kHeaderBlockSize, options_.blockSize);
    PutU32(bytes, kHeaderFlags, options_.flags);
    PutU32(bytes, kHeaderRecordCount, uint32_t(sorted.size()));
    PutU32(bytes, kHeaderRecordTable, uint32_t(tableStart / block));
    PutU32(bytes, kHeaderWindowSize, options_.windowSize);
    PutU32(bytes, kHeaderFilenameOffset, options_.filenames ? uint32_t(blobStart / block) : 0);
    PutU32(bytes, kHeaderFilenameSize, options_.filenames ? uint32_t(blob.size()) : 0);
    PutU32(bytes, kHeaderStoredBodySize, uint32_t(bodyEnd - headerArea));
    PutU32(bytes, kHeaderInfoA, options_.infoA);
    PutU32(bytes, kHeaderVersion, options_.version);
    PutU32(bytes, kHeaderInfoB, options_.infoB);
    if (options_.residentHeaderOnly) {
        PutU32(bytes, kHeaderBodySize, uint32_t(bodyEnd - headerArea));
        PutU32(bytes, kHeaderLoadedSize, uint32_t(residentEnd - headerArea));
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        const size_t record = size_t(tableStart + i * kPackageRecordSize);
        PutU32(bytes, record + kRecordDataOffset, sorted[i]->data.empty() ? 0 : uint32_t(dataStarts[i] / block));
        PutU32(bytes, record + kRecordNameHash, PackedNameHash(sorted[i]->name));
        PutU32(bytes, record + kRecordDataSize, uint32_t(sorted[i]->data.size()));
        PutU32(bytes, record + kRecordNameOffset, nameOffsets[i]);
        PutU32(bytes, record + kRecordTypeCode, sorted[i]->type);
        PutU32(bytes, record + kRecordWord, sorted[i]->word);
        std::copy(sorted[i]->data.begin(), sorted[i]->data.end(), bytes.begin() + ptrdiff_t(dataStarts[i]));
    }
    if (options_.filenames)
        std::copy(blob.begin(), blob.end(), bytes.begin() + ptrdiff_t(blobStart));
    std::copy(sections_.begin(), sections_.end(), bytes.begin() + ptrdiff_t(sectionStart));
    return bytes;
}

bool PackageWriter::Write(const std::string& path) const
{
    const Bytes bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

int LoadPackageImage(const Bytes& bytes, const std::string& fileName, Package** package, bkFile* file)
{
    constexpr int kBadHeader = 3;
    constexpr int kNothingToLoad = 4;
    constexpr int kChunkListFailed = 8;
    *package = nullptr;
    PackageHeader header;
    if (bkParsePackageHeader(bytes.data(), bytes.size(), &header) == 0) {
        bkCloseFile(file);
        return kBadHeader;
    }
    const uint64_t loadSize = bkPackageLoadSize(header, bytes.size());
    if (loadSize == 0) {
        bkCloseFile(file);
        return kBadHeader;
    }
    if (loadSize <= bkPackageHeaderAreaSize(header)) {
        bkCloseFile(file);
        return kNothingToLoad;
    }
    auto* memory = static_cast<uint8_t*>(bkAllocPackageMemory(size_t(loadSize), nullptr));
    if (memory == nullptr) {
        bkCloseFile(file);
        return kNothingToLoad;
    }
    std::memcpy(memory, bytes.data(), size_t(loadSize));
    PackageChunk* chunks = nullptr;
    uint32_t chunkCount = 0;
    if (bkBuildChunkList(memory, size_t(loadSize), bytes.size(), &chunks, &chunkCount) == 0) {
        bkFreePackageMemory(memory);
        bkCloseFile(file);
        return kChunkListFailed;
    }
    for (uint32_t i = 0; i < chunkCount; ++i) {
        if (chunks[i].copy != nullptr && !chunks[i].filled)
            std::memcpy(chunks[i].copy, bytes.data() + chunks[i].filePosition, chunks[i].dataSize);
    }
    *package = bkSetupPackage(fileName.c_str(), 0, memory, size_t(loadSize), bytes.size(), file, chunks, chunkCount);
    bkFreeChunkList(chunks, chunkCount);
    if (*package == nullptr) {
        bkCloseFile(file);
        return kNothingToLoad;
    }
    return 0;
}

int LoadPackageFile(const std::string& path, Package** package)
{
    constexpr int kNotOpened = 1;
    *package = nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return kNotOpened;
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bkFile* file = nullptr;
    if (bkOpenFileOnSearchPaths(path.c_str(), &file, nullptr, 0, 0) == 0)
        return kNotOpened;
    return LoadPackageImage(bytes, path, package, file);
}

} // namespace test_support
