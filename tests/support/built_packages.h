#pragma once
// The packages the build writes from content/ into the program folder's "packages", read as
// bytes for the fuzz corpora and their fixed-seed tests, and the damage those cases do to them.

#include "support/package_writer.h"

#include <random>
#include <string>
#include <vector>

namespace test_support {

struct BuiltPackage {
    std::string name;  // relative to the packages folder, with its subfolder ("us\\Strings.pc")
    Bytes bytes;
};

// The program folder's packages folder, ending with a backslash.
std::string BuiltPackagesFolder();
// Every *.pc under it, subfolders included, in name order; empty when the content is not built.
std::vector<BuiltPackage> ReadBuiltPackages();

// A few words of the file overwritten with values that break sizes and offsets, bits flipped,
// the file cut or grown; most edits fall in the first `hotBytes` (header, record table).
void DamagePackageBytes(Bytes& bytes, std::mt19937& random, size_t hotBytes);

} // namespace test_support
