#include "engine/BlankDocument.h"

#include <string_view>

#include <zip.h>

#include "engine/Errors.h"

namespace engine {
namespace {

constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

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
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (buffer == nullptr) return word::Fail(OutOfMemory());
  zip_source_keep(buffer);  // survives zip_close so that its bytes can be read
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  bool ok = archive != nullptr;
  for (const auto& [name, contents] : {std::pair{"[Content_Types].xml", kContentTypes},
                                       std::pair{"_rels/.rels", kPackageRelationships},
                                       std::pair{"word/document.xml", kDocument}}) {
    if (!ok) break;
    zip_source_t* part = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    ok = part != nullptr && zip_file_add(archive, name, part, ZIP_FL_ENC_UTF_8) >= 0;
    if (!ok && part != nullptr) zip_source_free(part);
  }
  if (!ok || zip_close(archive) != 0) {
    if (archive != nullptr) zip_discard(archive);
    zip_source_free(buffer);
    return word::Fail(OutOfMemory());
  }
  std::string bytes;
  zip_stat_t stat;
  if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
    bytes.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    if (got != static_cast<zip_int64_t>(stat.size)) bytes.clear();
  }
  zip_source_free(buffer);
  if (bytes.empty()) return word::Fail(OutOfMemory());
  return bytes;
}

}  // namespace engine
