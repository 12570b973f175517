// String table sources compiled by the string table writer and packed as the build packs them,
// then loaded through the kernel's fix-up of string tables: each text is found by its id, in
// UTF-16 as the source's UTF-8 spells it, under its label and in the source's order.

#include "tools/content_case.h"

#include "engine/resources/resource.h"
#include "engine/resources/string_table_data.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/string_table_source.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace content_tests {
namespace {

// The string table handlers over the kernel's registry for one test.
class StringTableLoader {
public:
    StringTableLoader()
    {
        bkInitResources();
        bkSetResourceFixup(kResourceTypeStringTable, FixupStringTableResource);
        bkSetResourceRelease(kResourceTypeStringTable, ReleaseStringTableResource);
    }
    ~StringTableLoader()
    {
        if (package_ != nullptr)
            bkReleasePackage(package_, 0);
        bkReleaseAllResources();
        bkSetResourceFixup(kResourceTypeStringTable, nullptr);
        bkSetResourceRelease(kResourceTypeStringTable, nullptr);
        bkShutdownResources();
    }
    // The table of the name in the loaded package, or null: looked up by the folded hash of
    // the name, as the program asks for tables, whatever the case of the source's file name.
    const StringTableData* Load(const test_support::Bytes& bytes, const std::string& name)
    {
        if (test_support::LoadPackageImage(bytes, "strings.pc", &package_) != 0)
            return nullptr;
        bkFixupPackageResources(package_, "PAKLOADED");
        return reinterpret_cast<const StringTableData*>(
            bkFindResource(HashName(name.c_str()), kResourceTypeStringTable, 0));
    }

private:
    Package* package_ = nullptr;
};

struct SourceString {
    uint32_t id;
    const char* label;
    std::u16string text;
};
struct StringSourceCase {
    const char* name;
    const char* text;
    std::vector<SourceString> entries;  // in the source's order
};
void PrintTo(const StringSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class StringTableSource : public ::testing::TestWithParam<StringSourceCase> {};

TEST_P(StringTableSource, EveryTextIsFoundByItsId)
{
    const StringSourceCase& c = GetParam();
    ContentCase content(test_support::RunStringTableWriter, "", "Menu_Strings.strings", "Menu_Strings.stab", c.text);
    ASSERT_EQ(content.Code(), 0) << content.Error();
    StringTableLoader loader;
    const StringTableData* table = loader.Load(content.Package(), "Menu_Strings");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const SourceString& s = c.entries[i];
        SCOPED_TRACE(s.label);
        const uint8_t* entry = bkFindById(&table->table, s.id, 0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::u16string(StringTableText(table, entry)), s.text);
        EXPECT_STREQ(StringTableLabel(table, entry), s.label);
        EXPECT_EQ(entry, table->table.entries + i * kStringEntrySize) << "stored in the source's order";
    }
    EXPECT_EQ(bkFindById(&table->table, 0xDEAD, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringTableSource,
    ::testing::Values(
        StringSourceCase{"DecimalAndHexadecimalIdsTrailingBlanksDropped",
                         "# menu words\n1 yes Yes\n0x491c7f59 confirm_no   No thanks  \n",
                         {{1, "yes", u"Yes"}, {0x491c7f59u, "confirm_no", u"No thanks"}}},
        StringSourceCase{"Utf8TextBecomesUtf16",
                         "7 greeting Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n8 clef \xF0\x9D\x84\x9E\n",
                         {{7, "greeting", u"Gr\u00FC\u00DFe \u20AC"}, {8, "clef", u"\U0001D11E"}}},
        StringSourceCase{"LineBreaksBackslashesAndHashes",
                         "20 two_lines First\\nSecond\n21 path a\\\\b #3\n22 empty\n",
                         {{20, "two_lines", u"First\nSecond"}, {21, "path", u"a\\b #3"}, {22, "empty", u""}}},
        StringSourceCase{"ByteOrderMarkAndWindowsLineEnds", "\xEF\xBB\xBF" "9 first First\r\n10 second Second\r\n",
                         {{9, "first", u"First"}, {10, "second", u"Second"}}},
        StringSourceCase{"NoEntries", "# nothing yet\n", {}}),
    test_support::CaseNameFrom(&StringSourceCase::name));

} // namespace
} // namespace content_tests
