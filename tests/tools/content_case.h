#pragma once
// A content source compiled as the build compiles it: the text written to a file of a fresh
// folder, its front end run on it into a records folder, and that folder packed by the
// package writer, for the tests to load with the real loaders.

#include "support/content_source.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"

#include <fstream>
#include <string>
#include <vector>

namespace content_tests {

using FrontEnd = int (*)(const std::vector<std::string>& args, std::string* error);

class ContentCase {
public:
    // Writes `text` to `sourceName` and runs `frontEnd` with `command` (if any), the source and
    // `recordName` in the records folder. Code() and Error() say how it went.
    ContentCase(FrontEnd frontEnd, const std::string& command, const std::string& sourceName,
                const std::string& recordName, const std::string& text)
        : source_(folder_.File(sourceName)), record_(records_.File(recordName))
    {
        std::ofstream(source_, std::ios::binary) << text;
        std::vector<std::string> args;
        if (!command.empty())
            args.push_back(command);
        args.push_back(source_);
        args.push_back(record_);
        code_ = frontEnd(args, &error_);
    }
    int Code() const { return code_; }
    const std::string& Error() const { return error_; }
    const std::string& Source() const { return source_; }
    const std::string& Record() const { return record_; }
    const std::string& RecordsFolder() const { return records_.Path(); }
    // The records folder as the package writer packs it; empty when it does not.
    test_support::Bytes Package() const
    {
        test_support::PackageWriter writer;
        std::string error;
        if (!writer.AddFolder(records_.Path(), &error))
            return {};
        return writer.Build();
    }

private:
    test_support::TempFolder folder_;
    test_support::TempFolder records_;
    std::string source_;
    std::string record_;
    int code_ = -1;
    std::string error_;
};

} // namespace content_tests
