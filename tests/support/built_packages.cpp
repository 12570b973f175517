#include "support/built_packages.h"

#include "support/process.h"
#include "support/temp_folder.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

namespace test_support {

namespace {

constexpr char kBuiltPackagesFolder[] = "packages";
constexpr size_t kLongestGrowth = 5000;

void CollectPackages(const std::string& folder, const std::string& relative, std::vector<BuiltPackage>* found)
{
    WIN32_FIND_DATAA entry{};
    HANDLE search = FindFirstFileA((folder + relative + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..")
            continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            CollectPackages(folder, relative + name + "\\", found);
        } else if (name.size() > 3 && _stricmp(name.c_str() + name.size() - 3, ".pc") == 0) {
            const std::string bytes = ReadFileBytes(folder + relative + name);
            found->push_back({relative + name, Bytes(bytes.begin(), bytes.end())});
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

} // namespace

std::string BuiltPackagesFolder()
{
    return ProgramFolder() + "\\" + kBuiltPackagesFolder + "\\";
}

std::vector<BuiltPackage> ReadBuiltPackages()
{
    std::vector<BuiltPackage> found;
    CollectPackages(BuiltPackagesFolder(), "", &found);
    std::sort(found.begin(), found.end(), [](const BuiltPackage& a, const BuiltPackage& b) { return a.name < b.name; });
    return found;
}

void DamagePackageBytes(Bytes& bytes, std::mt19937& random, size_t hotBytes)
{
    static const uint32_t kNasty[] = {0,           1,           3,   16,  0x7FFFFFFF, 0x80000000u,
                                      0xFFFFFFFFu, 0xFFFFFFF0u, 164, 400, 0x10000,    0x3FFFFFFF};
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && bytes.size() >= 8; ++e) {
        const size_t limit = random() % 4 == 0 ? bytes.size() : std::min(hotBytes, bytes.size());
        const size_t offset = (random() % (limit - 3)) & ~size_t(3);
        switch (random() % 6) {
        case 0:
        case 1:
            PutU32(bytes, offset, kNasty[random() % std::size(kNasty)]);
            break;
        case 2:
            PutU32(bytes, offset, uint32_t(random()));
            break;
        case 3:
            bytes[offset + random() % 4] ^= uint8_t(1u << (random() % 8));
            break;
        case 4:
            bytes.resize(random() % (bytes.size() + 1));
            break;
        default:
            bytes.resize(bytes.size() + random() % kLongestGrowth, uint8_t(random()));
            break;
        }
    }
}

} // namespace test_support
