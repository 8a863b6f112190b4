#include "engine/BlankDocument.h"

#include <ctime>
#include <string_view>
#include <utility>

#include "engine/zip/DeflatedPart.h"
#include "engine/zip/ZipFormat.h"
#include "word/Errors.h"

namespace engine {
namespace {

constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

// The target has no leading slash, so it resolves from the package root. It must name the same
// part as the override in kContentTypes and the entry written below.
constexpr std::string_view kPackageRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view kDocument =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:body><w:p/><w:sectPr/></w:body></w:document>)";

}  // namespace

word::Result<std::string> BlankDocumentBytes() {
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  zip::DosTimeOf(std::time(nullptr), dos_time, dos_date);
  std::string bytes;
  std::string directory;
  std::uint64_t count = 0;
  for (const auto& [name, contents] : {std::pair{"[Content_Types].xml", kContentTypes},
                                       std::pair{"_rels/.rels", kPackageRelationships},
                                       std::pair{"word/document.xml", kDocument}}) {
    word::Result<DeflatedPart> part = Deflate(contents, 6);
    if (!part) return word::Fail(part.error());
    const zip::NewEntry entry{name,
                              zip::kFlagUtf8,
                              zip::kMethodDeflated,
                              part->crc,
                              part->compressed.size(),
                              part->size,
                              dos_time,
                              dos_date};
    // Must come before the two appends: bytes.size() is still the offset where this entry's local
    // header will start, 0 for the first part. Taken later, the record would point past the
    // header.
    directory += zip::CentralRecordOf(entry, bytes.size());
    bytes += zip::LocalHeaderOf(entry);
    bytes += part->compressed;
    ++count;
  }
  // Taken before the directory is appended, since the end record needs the place where the
  // directory starts as well as its length.
  const std::uint64_t directory_offset = bytes.size();
  bytes += directory;
  bytes += zip::EndRecordOf(count, directory_offset, directory.size(), "");
  return bytes;
}

}  // namespace engine
