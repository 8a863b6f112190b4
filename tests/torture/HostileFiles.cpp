/*
 * Builds a table of broken, oversized or odd Word packages, each with the verdicts expected for it
 * and a function that makes its bytes. ReadParts takes a good document apart; a case then changes
 * one part and zips the parts again, patches fields of a zip member or end record, or edits the
 * bytes of the good archive in place. The builders get both the good bytes and the good parts and
 * leave them unchanged, so cases do not affect one another. HostileCases collects the groups once;
 * the bytes are made only when a builder is called, so the table itself stays small.
 */
#include "HostileFiles.h"
#include "TestConstants.h"

#include <algorithm>
#include <stdexcept>

#include <zip.h>

#include "ZipWriter.h"
#include "engine/core/Limits.h"
#include "word/Errors.h"

namespace torture {
namespace {

using word::ErrorCode;
using word::Number;

constexpr std::string_view kContentTypes = "[Content_Types].xml";
constexpr std::string_view kPackageRels = "_rels/.rels";
constexpr std::string_view kCustom = "docProps/custom.xml";
constexpr std::string_view kDocument = "word/document.xml";

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kCustomRoot =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
constexpr std::string_view kDocumentRoot =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
constexpr std::string_view kDocumentEnd = "</w:body></w:document>";
constexpr std::string_view kRelationshipsRoot =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr std::string_view kOfficeDocumentType = test_constants::kOfficeDocumentRelationship;
constexpr std::string_view kCustomPropertiesType = test_constants::kCustomPropertiesRelationship;
// Entity a is ten characters and each later one is ten of the one before, so b is 100 characters
// and i, nine steps in, is 10^9. A single reference to i asks a parser that expands entities for a
// gigabyte of text from less than a kilobyte.
constexpr std::string_view kBillionLaughs =
    "<!DOCTYPE lolz [<!ENTITY a \"aaaaaaaaaa\">"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
    "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
    "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i "
    "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>";

// ---- parts -------------------------------------------------------------------------------

const std::string& PartOf(const Parts& parts, std::string_view name) {
  // The result refers into parts, so it lives no longer than they do. With a repeated name the
  // first part wins. A missing part throws instead of giving an empty string, since a case built
  // from nothing would be refused for a reason other than the one it is meant to show.
  for (const auto& [part_name, contents] : parts) {
    if (part_name == name) return contents;
  }
  throw std::runtime_error("the good package has no part " + std::string(name));
}

// Takes the parts by value, so the caller's good parts stay as they were. A part that exists keeps
// its place in the archive order; one that does not is added at the end.
Parts Replace(Parts parts, std::string_view name, std::string contents) {
  for (auto& [part_name, old] : parts) {
    if (part_name == name) {
      old = std::move(contents);
      return parts;
    }
  }
  parts.emplace_back(std::string(name), std::move(contents));
  return parts;
}

// Removes every part of that name; a name that is not there is no error and gives the parts back
// as they came.
Parts Remove(Parts parts, std::string_view name) {
  parts.erase(std::remove_if(parts.begin(), parts.end(),
                             [&](const auto& part) { return part.first == name; }),
              parts.end());
  return parts;
}

// Deflates every part into a member of its own. The cases that lie about sizes, flags or methods
// change the fields of these members afterwards, so the stored data stay real while the headers do
// not.
std::vector<ZipMember> Members(const Parts& parts) {
  std::vector<ZipMember> members;
  members.reserve(parts.size());
  for (const auto& [name, contents] : parts) members.push_back(DeflatedMember(name, contents));
  return members;
}

// The reference points into the vector, so it must be used before members are added, which could
// move them.
ZipMember& MemberNamed(std::vector<ZipMember>& members, std::string_view name) {
  for (ZipMember& member : members) {
    if (member.name == name) return member;
  }
  throw std::runtime_error("no member " + std::string(name));
}

// Replaces one member by another (a bomb, say), keeping its place.
std::string WithMember(const Parts& parts, ZipMember replacement) {
  std::vector<ZipMember> members = Members(parts);
  // The name is still there for the lookup: std::move is only a cast, and the contents leave
  // replacement when the assignment itself runs, after the member has been found.
  MemberNamed(members, replacement.name) = std::move(replacement);
  return BuildZip(members);
}

// ---- XML pieces ----------------------------------------------------------------------------

std::string Property(std::string_view pid, std::string_view name, std::string_view value) {
  // Nothing is escaped here or in Text. The cases rely on it: entity references, invalid bytes and
  // whole elements must reach the part exactly as given.
  std::string xml = "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\"";
  // An empty pid leaves the attribute out altogether, which is how the case of the missing pid is
  // made.
  if (!pid.empty()) xml += " pid=\"" + std::string(pid) + "\"";
  xml += " name=\"" + std::string(name) + "\">" + std::string(value) + "</property>";
  return xml;
}

std::string Text(std::string_view value) {
  return "<vt:lpwstr>" + std::string(value) + "</vt:lpwstr>";
}

// XML allows a document type declaration only between the XML declaration and the root element, so
// before_root goes exactly there.
std::string CustomPart(std::string_view properties, std::string_view before_root = {}) {
  return std::string(kXmlDeclaration) + std::string(before_root) + std::string(kCustomRoot) +
         std::string(properties) + "</Properties>";
}

// The good custom part with more XML just before its end tag.
std::string GoodCustomWith(const Parts& parts, std::string_view extra) {
  // Works on a copy and keeps the good properties, so the part differs from an accepted one only
  // by the extra XML. The last end tag is searched for, because the extra must land inside the
  // root element.
  std::string custom = PartOf(parts, kCustom);
  const std::size_t end = custom.rfind("</Properties>");
  if (end == std::string::npos) throw std::runtime_error("the good custom part has no end tag");
  custom.insert(end, extra);
  return custom;
}

std::string DocumentPart(std::string_view body, std::string_view before_root = {}) {
  return std::string(kXmlDeclaration) + std::string(before_root) + std::string(kDocumentRoot) +
         std::string(body) + std::string(kDocumentEnd);
}

std::string SimpleField(std::string_view instruction, std::string_view result) {
  return "<w:p><w:fldSimple w:instr=\"" + std::string(instruction) + "\"><w:r><w:t>" +
         std::string(result) + "</w:t></w:r></w:fldSimple></w:p>";
}

// Writes a complete relationships part with just these two entries, so others the good file had
// are gone. A mode is raw attribute text with its leading space, as in the external cases, or ""
// for a target inside the package.
std::string PackageRelationships(std::string_view main_target, std::string_view main_mode,
                                 std::string_view custom_target, std::string_view custom_mode) {
  std::string xml = std::string(kXmlDeclaration) + std::string(kRelationshipsRoot);
  xml += "<Relationship Id=\"rId1\" Type=\"" + std::string(kOfficeDocumentType) + "\" Target=\"" +
         std::string(main_target) + "\"" + std::string(main_mode) + "/>";
  xml += "<Relationship Id=\"rId4\" Type=\"" + std::string(kCustomPropertiesType) + "\" Target=\"" +
         std::string(custom_target) + "\"" + std::string(custom_mode) + "/>";
  return xml + "</Relationships>";
}

// UTF-16LE with a byte order mark, from ASCII-or-UTF-8 text (code points below U+10000).
std::string Utf16Le(std::string_view utf8) {
  // The text must be well formed: the bytes after a lead byte are read without checking that they
  // are there or are continuation bytes.
  std::string out = "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size();) {
    // Through unsigned char, because a plain char may be signed; 0xD1 would then be negative and
    // pass for a one-byte character in the comparisons below.
    const auto byte = static_cast<unsigned char>(utf8[i]);
    unsigned code = byte;
    std::size_t length = 1;
    if (byte >= 0xE0) {
      // Four bits of the lead byte and six of each following one: E2 82 AC gives 0x2000 | 0x80 |
      // 0x2C = 0x20AC.
      code = (byte & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
             (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      length = 3;
    } else if (byte >= 0xC0) {
      // Five bits of the lead byte and six of the next: the letter «т», D1 82, gives 0x11 << 6 |
      // 0x02 = 0x0442.
      code = (byte & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      length = 2;
    }
    // The low byte goes first, as the mark FF FE promises, so 0x0442 is written as 42 04.
    out += static_cast<char>(code & 0xFF);
    out += static_cast<char>(code >> 8);
    i += length;
  }
  return out;
}

// The declaration rewritten for UTF-16.
std::string AsUtf16(std::string xml) {
  // The 16 is the length of the text searched for, quotes included. Left at UTF-8, the declaration
  // would contradict the byte order mark, and an accept case could fail for that reason. Text
  // without such a declaration is converted as it is.
  const std::size_t at = xml.find("encoding=\"UTF-8\"");
  if (at != std::string::npos) xml.replace(at, 16, "encoding=\"UTF-16\"");
  return Utf16Le(xml);
}

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string out;
  // Reserved at once, because the largest cases repeat a piece a million times; 21 bytes of
  // opening tags a million times are already 21 MB.
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// ---- byte surgery on the good file -------------------------------------------------------

std::string Truncated(const std::string& good, std::size_t length) {
  return good.substr(0, std::min(length, good.size()));
}

// Zip fields are little-endian whatever the machine, so the bytes are placed one by one:
// 0x01020304 is stored as 04 03 02 01. The caller must make sure that four bytes exist at that
// offset.
void Put32At(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
std::uint32_t Get32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Without the step through unsigned char, a byte from 0x80 up could be sign-extended and set
    // all the higher bits of the result.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}
void Put16At(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Finds the central directory and end record of the good file anew for each caller. It throws when
// there is no entry, so a caller may use headers.front() and subtract one from the count without
// checking.
DirectoryLayout Layout(const std::string& good) {
  std::optional<DirectoryLayout> layout = FindDirectory(good);
  if (!layout || layout->headers.empty())
    throw std::runtime_error("the good file has no directory");
  return *layout;
}

// The central directory header of entry name.
std::size_t HeaderOf(const std::string& good, std::string_view name) {
  // Walks the headers in directory order and compares the whole stored name. The name's length is
  // a little-endian 16-bit field of the header, so it is put together from two bytes; the first
  // match is returned as an offset into the file.
  for (std::size_t header : Layout(good).headers) {
    const std::size_t length = static_cast<unsigned char>(good[header + kCentralNameLength]) |
                               static_cast<unsigned char>(good[header + kCentralNameLength + 1])
                                   << 8;
    if (std::string_view(good).substr(header + kCentralName, length) == name) return header;
  }
  throw std::runtime_error("the good file has no entry " + std::string(name));
}

// The good file with the 32-bit field at offset field of name's directory header changed.
std::string WithDirectoryField(const std::string& good, std::string_view name, std::size_t field,
                               std::uint32_t (*change)(std::uint32_t)) {
  // Only the directory's copy of the field changes. The local header in front of the data keeps
  // the true value, so the two disagree as well. The change is a plain function pointer, which
  // takes only lambdas without captures.
  std::string bytes = good;
  const std::size_t at = HeaderOf(good, name) + field;
  Put32At(bytes, at, change(Get32At(bytes, at)));
  return bytes;
}

std::string WithEndField(const std::string& good, std::size_t field, std::uint32_t value,
                         bool sixteen_bits) {
  // The width matters: writing four bytes into a two-byte field would also overwrite the field
  // after it and give the case a second defect. A 16-bit value keeps only its low half.
  std::string bytes = good;
  const std::size_t at = Layout(good).end_record + field;
  if (sixteen_bits) {
    Put16At(bytes, at, static_cast<std::uint16_t>(value));
  } else {
    Put32At(bytes, at, value);
  }
  return bytes;
}

// ---- the table -----------------------------------------------------------------------------

std::vector<std::int32_t> Errors(std::initializer_list<ErrorCode> codes) {
  // Turns the codes into plain numbers, the form in which a case keeps its list of errors.
  std::vector<std::int32_t> numbers;
  for (ErrorCode code : codes) numbers.push_back(Number(code));
  return numbers;
}

void AddTruncations(std::vector<HostileCase>& cases) {
  const std::vector<std::int32_t> broken =
      Errors({ErrorCode::kNotWordDocument, ErrorCode::kDamagedPackage});
  for (std::size_t length : {0, 1, 3, 4, 30, 200}) {
    // The length is captured by value, since the builder runs long after this loop has ended.
    // Length 0 gives an empty file.
    cases.push_back({"truncated-to-" + std::to_string(length) + "-bytes", Verdict::kRefuse,
                     Verdict::kRefuse, broken, [length](const std::string& good, const Parts&) {
                       return Truncated(good, length);
                     }});
  }
  for (int percent : {10, 25, 50, 75, 90, 99}) {
    cases.push_back({"truncated-to-" + std::to_string(percent) + "-percent", Verdict::kRefuse,
                     Verdict::kRefuse, broken, [percent](const std::string& good, const Parts&) {
                       // Multiplied before dividing, as percent / 100 alone would be 0 in whole
                       // numbers. A good file of 12345 bytes cut to 10 percent keeps 1234.
                       return Truncated(good,
                                        good.size() * static_cast<std::size_t>(percent) / 100);
                     }});
  }
  // Inside the end record, and the end record cut off whole.
  for (std::size_t cut : {1, 10, 22}) {
    cases.push_back({"truncated-by-last-" + std::to_string(cut) + "-bytes", Verdict::kRefuse,
                     Verdict::kRefuse, broken, [cut](const std::string& good, const Parts&) {
                       // The good file must have at least cut bytes, or the unsigned subtraction
                       // wraps round and Truncated returns the file whole. An end record without a
                       // comment is 22 bytes, so the last cut takes exactly that.
                       return Truncated(good, good.size() - cut);
                     }});
  }
}

void AddDirectoryDamage(std::vector<HostileCase>& cases) {
  const std::vector<std::int32_t> broken =
      Errors({ErrorCode::kNotWordDocument, ErrorCode::kDamagedPackage});
  cases.push_back({"directory-header-signature-flipped", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     std::string bytes = good;
                     // Turns the P of the first record's signature, 0x50, into a small p, 0x70, so
                     // no directory record begins where the end record says one does.
                     bytes[Layout(good).headers.front()] ^= 0x20;
                     return bytes;
                   }});
  cases.push_back({"directory-claims-more-entries", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     // Raises the total by five while the records stay as they are. The count for
                     // this disk, two bytes before the total, is left alone, so the end record
                     // also disagrees with itself.
                     return WithEndField(
                         good, kEndEntryCount,
                         static_cast<std::uint32_t>(Layout(good).headers.size() + 5), true);
                   }});
  cases.push_back({"directory-offset-past-the-end", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     // Adding 4096 to the file's own size puts the directory past the end however
                     // large the good file is.
                     return WithEndField(good, kEndDirectoryOffset,
                                         static_cast<std::uint32_t>(good.size() + 4096), false);
                   }});
  cases.push_back({"directory-size-overstated", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     // Just 16 bytes short of 2 GiB, so the directory would run far over the end
                     // of the file from its true offset.
                     return WithEndField(good, kEndDirectorySize, 0x7FFFFFF0u, false);
                   }});
  cases.push_back({"custom-part-local-offset-flipped", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     // Flips one bit in each of the two low bytes, so the offset is sure to
                     // change: 0x1234 becomes 0x1335.
                     return WithDirectoryField(good, kCustom, kCentralLocalOffset,
                                               [](std::uint32_t v) { return v ^ 0x0101u; });
                   }});
  cases.push_back({"custom-part-crc-flipped", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     return WithDirectoryField(good, kCustom, kCentralCrc,
                                               [](std::uint32_t v) { return v ^ 0x00800000u; });
                   }});
  cases.push_back({"custom-part-compressed-size-cut", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     // The declared length covers a third of the deflated data, 300 bytes of 900,
                     // so the stream ends before its last block does.
                     return WithDirectoryField(good, kCustom, kCentralCompressedSize,
                                               [](std::uint32_t v) { return v / 3; });
                   }});
  cases.push_back({"custom-part-size-doubled", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     return WithDirectoryField(good, kCustom, kCentralSize,
                                               [](std::uint32_t v) { return v * 2; });
                   }});
  // The directory's CRC of the document part is not its local header's: a strict reader
  // refuses the archive at once, as libzip does.
  cases.push_back({"document-part-crc-flipped", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string& good, const Parts&) {
                     // No number equals its own complement, so the checksum is wrong whatever it
                     // was.
                     return WithDirectoryField(good, kDocument, kCentralCrc,
                                               [](std::uint32_t v) { return ~v; });
                   }});
  // One record more in the directory than the end record counts: reading the counted ones
  // and saving would drop the last entry.
  cases.push_back({"directory-holds-one-more-record-than-counted", Verdict::kRefuse,
                   Verdict::kRefuse, broken, [](const std::string& good, const Parts&) {
                     std::string bytes = good;
                     // With 12 records both counts say 11. They are changed together so that they
                     // agree with each other, and only counting the records themselves shows the
                     // difference.
                     const auto count = static_cast<std::uint16_t>(Layout(good).headers.size() - 1);
                     Put16At(bytes, Layout(good).end_record + kEndEntryCount - 2, count);
                     Put16At(bytes, Layout(good).end_record + kEndEntryCount, count);
                     return bytes;
                   }});
  cases.push_back({"content-types-name-flipped-in-directory", Verdict::kRefuse, Verdict::kRefuse,
                   broken, [](const std::string& good, const Parts&) {
                     std::string bytes = good;
                     // Byte 5 of the name is the first e, 0x65, which becomes d: the directory
                     // lists [Contdnt_Types].xml while the local header keeps the right name.
                     bytes[HeaderOf(good, kContentTypes) + kCentralName + 5] ^= 0x01;
                     return bytes;
                   }});
}

void AddBombs(std::vector<HostileCase>& cases) {
  const engine::Limits limits;
  // A custom part can only be a ratio bomb when the ratio is checked below its size limit;
  // otherwise the same part is merely large, and legal.
  const bool custom_ratio_checked = limits.ratio_floor < limits.max_properties_part_size;
  // The name and both verdicts follow from the limits, so that changing them does not leave a case
  // that expects a refusal no check would give.
  cases.push_back(
      {custom_ratio_checked ? "bomb-custom-part-by-ratio"
                            : "custom-part-of-spaces-under-its-size-limit",
       custom_ratio_checked ? Verdict::kRefuse : Verdict::kAccept,
       custom_ratio_checked ? Verdict::kRefuse : Verdict::kAccept,
       Errors({ErrorCode::kCompressionRatio}), [limits](const std::string&, const Parts& parts) {
         // One mebibyte less than the limit leaves room for the root and end tags, so the size
         // limit cannot be what refuses the part. With a limit of 16 MiB it would hold 15 MiB of
         // spaces. The limit must be at least 1 MiB, or the subtraction wraps round.
         const std::uint64_t megabytes = (limits.max_properties_part_size >> 20) - 1;
         return WithMember(parts,
                           RepeatedMember(std::string(kCustom),
                                          std::string(kXmlDeclaration) + std::string(kCustomRoot),
                                          std::string(1 << 20, ' '), megabytes, "</Properties>"));
       }});
  cases.push_back({"bomb-custom-part-by-size", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kPropertiesPartTooLarge, ErrorCode::kCompressionRatio}),
                   [](const std::string&, const Parts& parts) {
                     // 2048 pieces of 1 MiB are 2 GiB of spaces. Such a part breaks the ratio as
                     // well as the size, so either code is listed, whichever check comes first.
                     return WithMember(
                         parts,
                         RepeatedMember(std::string(kCustom),
                                        std::string(kXmlDeclaration) + std::string(kCustomRoot),
                                        std::string(1 << 20, ' '), 2048, "</Properties>"));
                   }});
  cases.push_back(
      {"bomb-content-types-by-ratio", Verdict::kRefuse, Verdict::kRefuse,
       Errors({ErrorCode::kCompressionRatio}), [limits](const std::string&, const Parts& parts) {
         const std::string& types = PartOf(parts, kContentTypes);
         const std::size_t end = types.rfind("</Types>");
         // The spaces go between the last entry and the end tag, where XML allows them, so the
         // part stays well formed. Half the part size limit leaves the compression ratio as the
         // only thing to object to.
         return WithMember(parts, RepeatedMember(std::string(kContentTypes), types.substr(0, end),
                                                 std::string(1 << 20, ' '),
                                                 (limits.max_part_size >> 20) / 2, "</Types>"));
       }});
  cases.push_back({"bomb-content-types-by-size", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kPartTooLarge, ErrorCode::kCompressionRatio}),
                   [](const std::string&, const Parts& parts) {
                     const std::string& types = PartOf(parts, kContentTypes);
                     const std::size_t end = types.rfind("</Types>");
                     return WithMember(
                         parts, RepeatedMember(std::string(kContentTypes), types.substr(0, end),
                                               std::string(1 << 20, ' '), 4096, "</Types>"));
                   }});
  // Showing the properties does not read the document part, so the first verdict is to accept.
  // Setting one may refuse or not, and the second leaves that open.
  cases.push_back(
      {"bomb-document-part-by-ratio", Verdict::kAccept, Verdict::kEither,
       Errors({ErrorCode::kCompressionRatio}), [limits](const std::string&, const Parts& parts) {
         return WithMember(
             parts, RepeatedMember(std::string(kDocument),
                                   std::string(kXmlDeclaration) + std::string(kDocumentRoot),
                                   std::string(1 << 20, ' '), (limits.max_part_size >> 20) / 2,
                                   std::string(kDocumentEnd)));
       }});
  cases.push_back({"bomb-document-part-by-size", Verdict::kAccept, Verdict::kEither,
                   Errors({ErrorCode::kPartTooLarge, ErrorCode::kCompressionRatio}),
                   [](const std::string&, const Parts& parts) {
                     // Four gigabytes and more: the size only fits a zip64 field.
                     ZipMember bomb =
                         RepeatedMember(std::string(kDocument),
                                        std::string(kXmlDeclaration) + std::string(kDocumentRoot),
                                        std::string(1 << 20, ' '), 4100, std::string(kDocumentEnd));
                     // 4100 MiB are 4,299,161,600 bytes, more than the 4,294,967,295 a 32-bit
                     // field can hold, so the member needs its sizes in the zip64 extra field.
                     bomb.zip64 = true;
                     return WithMember(parts, std::move(bomb));
                   }});
  cases.push_back({"too-many-entries", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kTooManyEntries}),
                   [limits](const std::string&, const Parts& parts) {
                     std::vector<ZipMember> members = Members(parts);
                     // Adds one entry more than the limit by itself, because of the <=, so the
                     // total is too high however many parts the good file has. The entries are
                     // empty, so neither size nor ratio can be the cause.
                     for (std::uint64_t i = 0; i <= limits.max_entries; ++i) {
                       members.push_back(StoredMember("word/media/e" + std::to_string(i), ""));
                     }
                     return BuildZip(members);
                   }});
}

void AddZip64Lies(std::vector<HostileCase>& cases) {
  const std::vector<std::int32_t> broken =
      Errors({ErrorCode::kNotWordDocument, ErrorCode::kDamagedPackage});
  cases.push_back({"zip64-custom-part-claims-exabytes", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kPropertiesPartTooLarge, ErrorCode::kCompressionRatio,
                           ErrorCode::kDamagedPackage}),
                   [](const std::string&, const Parts& parts) {
                     std::vector<ZipMember> members = Members(parts);
                     ZipMember& custom = MemberNamed(members, kCustom);
                     custom.zip64 = true;
                     // The member was deflated with its true size; only the number is overwritten
                     // now. 2^62 bytes are 4 EiB, which a reader must not try to reserve on the
                     // header's word.
                     custom.size = 1ull << 62;
                     return BuildZip(members);
                   }});
  cases.push_back({"zip64-custom-part-understates-size", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     std::vector<ZipMember> members = Members(parts);
                     ZipMember& custom = MemberNamed(members, kCustom);
                     custom.zip64 = true;
                     // The opposite lie: the data still inflate to their full length, past the 100
                     // bytes declared, so a reader that trusts the size would stop early or
                     // overrun its buffer.
                     custom.size = 100;
                     return BuildZip(members);
                   }});
  cases.push_back({"zip64-end-claims-2^60-entries", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kNotWordDocument, ErrorCode::kDamagedPackage,
                           ErrorCode::kTooManyEntries}),
                   [](const std::string&, const Parts& parts) {
                     ZipEnd end;
                     end.zip64_end = true;
                     // A directory record takes at least 46 bytes, so the size of 2^60 of them
                     // does not fit in 64 bits. A check that multiplies the count without care
                     // would wrap round to a small number.
                     end.entry_count = 1ull << 60;
                     return BuildZip(Members(parts), end);
                   }});
  cases.push_back({"zip64-locator-points-past-the-end", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     ZipEnd end;
                     end.zip64_end = true;
                     // Says that the zip64 end record lies 1 TiB into the file, so following the
                     // locator leads out of the archive.
                     end.zip64_end_offset = 1ull << 40;
                     return BuildZip(Members(parts), end);
                   }});
  cases.push_back({"zip64-directory-offset-past-the-end", Verdict::kRefuse, Verdict::kRefuse,
                   broken, [](const std::string&, const Parts& parts) {
                     ZipEnd end;
                     end.zip64_end = true;
                     end.directory_offset = 1ull << 50;
                     return BuildZip(Members(parts), end);
                   }});
}

void AddNames(std::vector<HostileCase>& cases) {
  const std::vector<std::int32_t> broken =
      Errors({ErrorCode::kNotWordDocument, ErrorCode::kDamagedPackage});
  cases.push_back({"duplicate-document-part", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     Parts twice = parts;
                     // The second part of the name has an empty body, so which document is seen
                     // would depend on whether a reader takes the first entry or the last.
                     twice.emplace_back(std::string(kDocument), DocumentPart(""));
                     return BuildPackage(twice);
                   }});
  cases.push_back({"duplicate-content-types", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     Parts twice = parts;
                     // Here both copies are the same, so the repeated name alone is the reason to
                     // refuse.
                     twice.emplace_back(std::string(kContentTypes), PartOf(parts, kContentTypes));
                     return BuildPackage(twice);
                   }});
  cases.push_back({"custom-part-names-clash-in-case", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     Parts clash = parts;
                     // Package part names are compared without regard to ASCII case, so this is
                     // the same part a second time, with another value for the same property.
                     clash.emplace_back("docProps/CUSTOM.xml",
                                        CustomPart(Property("2", "тема", Text("чужая"))));
                     return BuildPackage(clash);
                   }});
  // This entry and the two after it are extras that neither the content types nor the
  // relationships are changed to mention. Both verdicts are therefore left open and no error code
  // is listed.
  cases.push_back({"entry-name-climbs-out-of-the-folder",
                   Verdict::kEither,
                   Verdict::kEither,
                   {},
                   [](const std::string&, const Parts& parts) {
                     Parts out = parts;
                     out.emplace_back("../../escaped-entry.xml", "<x/>");
                     return BuildPackage(out);
                   }});
  cases.push_back({"entry-name-absolute",
                   Verdict::kEither,
                   Verdict::kEither,
                   {},
                   [](const std::string&, const Parts& parts) {
                     Parts out = parts;
                     out.emplace_back("/escaped-absolute.xml", "<x/>");
                     return BuildPackage(out);
                   }});
  cases.push_back({"entry-name-invalid-utf8",
                   Verdict::kEither,
                   Verdict::kEither,
                   {},
                   [](const std::string&, const Parts& parts) {
                     Parts out = parts;
                     // C3 opens a two-byte letter, but 28 is a bracket and not a continuation
                     // byte; FF occurs nowhere in UTF-8.
                     out.emplace_back("word/\xC3\x28\xFF.xml", "<x/>");
                     return BuildPackage(out);
                   }});
  cases.push_back({"entry-encrypted-custom-part", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     std::vector<ZipMember> members = Members(parts);
                     // Only the flag is set; the data stay plain deflate. The header alone has to
                     // be enough for the refusal.
                     MemberNamed(members, kCustom).flags |= kFlagEncrypted;
                     return BuildZip(members);
                   }});
  cases.push_back({"entry-unknown-compression-method", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     std::vector<ZipMember> members = Members(parts);
                     MemberNamed(members, kCustom).method =
                         97;  // WavPack: no Word document holds it
                     return BuildZip(members);
                   }});
}

void AddContentTypesAndRelationships(std::vector<HostileCase>& cases) {
  const std::vector<std::int32_t> broken =
      Errors({ErrorCode::kNotWordDocument, ErrorCode::kDamagedPackage});
  cases.push_back({"content-types-missing", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     return BuildPackage(Remove(parts, kContentTypes));
                   }});
  cases.push_back({"content-types-not-xml", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     return BuildPackage(Replace(parts, kContentTypes, "это не XML <<<"));
                   }});
  cases.push_back({"content-types-without-main-part", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     // Well-formed and of the right namespace, but with just a default type for
                     // the xml extension, so no part is declared to be a Word document.
                     return BuildPackage(Replace(
                         parts, kContentTypes,
                         std::string(kXmlDeclaration) +
                             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "content-types\"><Default Extension=\"xml\" "
                             "ContentType=\"application/xml\"/></Types>"));
                   }});
  cases.push_back({"content-types-billion-laughs", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     std::string types = PartOf(parts, kContentTypes);
                     // The declaration goes in after the XML declaration and before the root. None
                     // of its entities is used here or in the relationships case, so nothing
                     // expands: the document type declaration itself is what these two cases
                     // bring.
                     types.insert(types.find("<Types"), kBillionLaughs);
                     return BuildPackage(Replace(parts, kContentTypes, types));
                   }});
  // XML parsers must read UTF-16 as well as UTF-8, so this is an unusual but valid package and is
  // accepted.
  cases.push_back({"content-types-in-utf16",
                   Verdict::kAccept,
                   Verdict::kAccept,
                   {},
                   [](const std::string&, const Parts& parts) {
                     return BuildPackage(
                         Replace(parts, kContentTypes, AsUtf16(PartOf(parts, kContentTypes))));
                   }});
  cases.push_back({"package-relationships-missing", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     return BuildPackage(Remove(parts, kPackageRels));
                   }});
  cases.push_back(
      {"main-part-outside-the-package", Verdict::kRefuse, Verdict::kRefuse, broken,
       [](const std::string&, const Parts& parts) {
         // Two steps up from the root leave the package. Unlike the custom part further down, the
         // main part cannot be done without, so here the target means a refusal.
         return BuildPackage(Replace(
             parts, kPackageRels,
             PackageRelationships("../../outside/document.xml", "", "docProps/custom.xml", "")));
       }});
  cases.push_back({"main-part-external", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     return BuildPackage(Replace(
                         parts, kPackageRels,
                         PackageRelationships("file:///document.xml", " TargetMode=\"External\"",
                                              "docProps/custom.xml", "")));
                   }});
  // The custom properties relationship leads nowhere the engine may read: the document has
  // no properties yet, and set gives it a part of its own inside the package.
  cases.push_back({"custom-part-outside-the-package",
                   Verdict::kAccept,
                   Verdict::kAccept,
                   {},
                   [](const std::string&, const Parts& parts) {
                     return BuildPackage(Replace(
                         parts, kPackageRels,
                         PackageRelationships("word/document.xml", "", "../../custom.xml", "")));
                   }});
  cases.push_back({"custom-part-external",
                   Verdict::kAccept,
                   Verdict::kAccept,
                   {},
                   [](const std::string&, const Parts& parts) {
                     return BuildPackage(Replace(
                         parts, kPackageRels,
                         PackageRelationships("word/document.xml", "", "http://example.invalid/c",
                                              " TargetMode=\"External\"")));
                   }});
  // The target exists and is well-formed XML, but it is the relationships part and has the wrong
  // root for properties. Writing properties there would destroy the package's own links.
  cases.push_back({"custom-relationship-points-at-the-relationships", Verdict::kRefuse,
                   Verdict::kRefuse,
                   Errors({ErrorCode::kMalformedProperties, ErrorCode::kDamagedPackage}),
                   [](const std::string&, const Parts& parts) {
                     return BuildPackage(
                         Replace(parts, kPackageRels,
                                 PackageRelationships("word/document.xml", "", "_rels/.rels", "")));
                   }});
  cases.push_back({"relationships-billion-laughs", Verdict::kRefuse, Verdict::kRefuse, broken,
                   [](const std::string&, const Parts& parts) {
                     std::string rels = PartOf(parts, kPackageRels);
                     rels.insert(rels.find("<Relationships"), kBillionLaughs);
                     return BuildPackage(Replace(parts, kPackageRels, rels));
                   }});
}

void AddCustomXml(std::vector<HostileCase>& cases) {
  const std::vector<std::int32_t> malformed =
      Errors({ErrorCode::kMalformedProperties, ErrorCode::kDamagedPackage});
  // One verdict serves for both showing and setting, since these cases break the part that both
  // need. The function is copied into the builder, which outlives this helper.
  const auto custom_case = [&](std::string name, Verdict verdict, std::vector<std::int32_t> errors,
                               std::function<std::string(const Parts&)> custom) {
    cases.push_back({std::move(name), verdict, verdict, std::move(errors),
                     [custom](const std::string&, const Parts& parts) {
                       return BuildPackage(Replace(parts, kCustom, custom(parts)));
                     }});
  };
  custom_case("custom-part-billion-laughs", Verdict::kRefuse, malformed, [](const Parts&) {
    // The value refers to entity i, so expanding it would give 10^9 characters for one property.
    return CustomPart(Property("2", "тема", Text("&i;")), kBillionLaughs);
  });
  custom_case("custom-part-external-entity", Verdict::kRefuse, malformed, [](const Parts&) {
    // The entity's text would come from a file outside the package. A parser that loaded it would
    // show that file's contents as the value of a property.
    return CustomPart(Property("2", "тема", Text("&x;")),
                      "<!DOCTYPE Properties [<!ENTITY x SYSTEM \"secret.txt\">]>");
  });
  // The nesting takes only 7 MB of text, three bytes to open a level and four to close it, but
  // code that calls itself once per level would need a million stack frames.
  custom_case("custom-part-million-nested-elements", Verdict::kEither, malformed,
              [](const Parts& parts) {
                // Elements of no namespace are kept as they are, however deep.
                return GoodCustomWith(parts, Repeat("<n>", 1000000) + Repeat("</n>", 1000000));
              });
  custom_case("custom-part-invalid-utf8", Verdict::kRefuse, malformed, [](const Parts& parts) {
    return GoodCustomWith(parts, Property("90", "сломано", Text("\xC3\x28\xA0\xA1")));
  });
  custom_case("custom-part-overlong-utf8", Verdict::kRefuse, malformed, [](const Parts& parts) {
    // Both sequences spell a slash, U+002F, in more bytes than it needs: C0 AF in two and E0 80 AF
    // in three. UTF-8 forbids such forms, though a careless decoder takes them.
    return GoodCustomWith(parts, Property("90", "сломано", Text("\xC0\xAF\xE0\x80\xAF")));
  });
  custom_case("custom-part-utf16-lone-surrogate", Verdict::kRefuse, malformed,
              [](const Parts& parts) {
                std::string custom = PartOf(parts, kCustom);
                // A marker inside the value of «тема», turned into U+D800 alone.
                custom.insert(custom.find("</vt:lpwstr>", custom.find("name=\"тема\"")), "#");
                // In UTF-16LE the marker is the bytes 23 00, and they are replaced by 00 D8, which
                // is U+D800. The length 2 is given because the strings hold a zero byte. The first
                // marker found is taken, so the good part must have no # before it.
                std::string utf16 = AsUtf16(custom);
                utf16.replace(utf16.find(std::string("#\0", 2)), 2, std::string("\x00\xD8", 2));
                return utf16;
              });
  custom_case("custom-part-in-utf16", Verdict::kAccept, {},
              [](const Parts& parts) { return AsUtf16(PartOf(parts, kCustom)); });
  custom_case("custom-part-cut-inside-an-element", Verdict::kRefuse, malformed,
              [](const Parts& parts) {
                const std::string& custom = PartOf(parts, kCustom);
                // Half the part has lost at least its end tag, so it cannot be well formed
                // wherever the cut falls.
                return custom.substr(0, custom.size() / 2);
              });
  custom_case("custom-part-wrong-root", Verdict::kRefuse, malformed, [](const Parts&) {
    return std::string(kXmlDeclaration) + "<Свойства><property name=\"тема\"/></Свойства>";
  });
  // Pids Word would never write: they do not stop reading, and new ones stay unique.
  for (const auto& [label, pid] : std::vector<std::pair<std::string, std::string>>{
           {"zero", "0"},
           {"one", "1"},
           {"not-a-number", "два"},
           {"missing", ""},
           {"beyond-64-bits", "99999999999999999999999"},
           {"negative", "-7"}}) {
    // The pid is copied under its own name: C++17 does not let a lambda capture a structured
    // binding directly, and the list it comes from is gone when the builder runs. The empty one
    // drops the attribute; the longest is far beyond 2^64, about 1.8 * 10^19.
    custom_case("custom-property-pid-" + label, Verdict::kEither, malformed,
                [pid = pid](const Parts& parts) {
                  return GoodCustomWith(parts, Property(pid, "лишнее", Text("x")));
                });
  }
  // Three properties share pid 2 and the good ones are left out, so the pid tells nothing about
  // which is meant; only the names differ.
  custom_case("custom-property-pids-repeat", Verdict::kEither, malformed, [](const Parts&) {
    return CustomPart(Property("2", "тема", Text("а")) + Property("2", "студ", Text("б")) +
                      Property("2", "рук", Text("в")));
  });
  custom_case("custom-property-names-repeat", Verdict::kEither, malformed, [](const Parts&) {
    return CustomPart(Property("2", "тема", Text("первая")) +
                      Property("3", "тема", Text("вторая")));
  });
  custom_case("custom-property-names-differ-in-case", Verdict::kEither, malformed,
              [](const Parts&) {
                return CustomPart(Property("2", "ТЕМА", Text("первая")) +
                                  Property("3", "тема", Text("вторая")));
              });
  // Written out by hand, because Property always writes a name attribute, even an empty one.
  custom_case("custom-property-without-name", Verdict::kRefuse, malformed, [](const Parts& parts) {
    return GoodCustomWith(parts,
                          "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" "
                          "pid=\"90\"><vt:lpwstr>x</vt:lpwstr></property>");
  });
  custom_case("custom-property-without-value", Verdict::kRefuse, malformed, [](const Parts& parts) {
    return GoodCustomWith(parts, Property("90", "пусто", ""));
  });
  custom_case("custom-property-with-two-values", Verdict::kRefuse, malformed,
              [](const Parts& parts) {
                return GoodCustomWith(parts, Property("90", "два", Text("a") + Text("b")));
              });
  // A type that is not understood is no damage: a vector, a blob, an invented vt element and a
  // foreign namespace must leave the document readable and writable.
  custom_case("custom-property-unknown-types", Verdict::kAccept, {}, [](const Parts& parts) {
    return GoodCustomWith(
        parts, Property("90", "вектор",
                        "<vt:vector size=\"2\" baseType=\"lpwstr\"><vt:lpwstr>a</vt:lpwstr>"
                        "<vt:lpwstr>b</vt:lpwstr></vt:vector>") +
                   Property("91", "блоб", "<vt:blob>AAECAw==</vt:blob>") +
                   Property("92", "выдумка", "<vt:nonsense>?</vt:nonsense>") +
                   Property("93", "чужое", "<q:text xmlns:q=\"urn:other\">z</q:text>"));
  });
  // The types are known here but the text does not fit them, as words in a vt:i4. The part is
  // still sound XML, so both verdicts accept it.
  custom_case("custom-property-typed-values-that-do-not-parse", Verdict::kAccept, {},
              [](const Parts& parts) {
                return GoodCustomWith(
                    parts, Property("90", "число", "<vt:i4>сорок два</vt:i4>") +
                               Property("91", "дата", "<vt:filetime>вчера</vt:filetime>") +
                               Property("92", "флаг", "<vt:bool>может быть</vt:bool>"));
              });
}

void AddSizes(std::vector<HostileCase>& cases) {
  const engine::Limits limits;
  cases.push_back({"properties-at-the-limit",
                   Verdict::kAccept,
                   Verdict::kAccept,
                   {},
                   [limits](const std::string&, const Parts& parts) {
                     const std::string& good = PartOf(parts, kCustom);
                     std::size_t present = 0;
                     // The search is case-sensitive and wants the space, so the root tag
                     // <Properties does not count; starting at + 1 moves past the match just
                     // found.
                     for (std::size_t at = good.find("<property "); at != std::string::npos;
                          at = good.find("<property ", at + 1)) {
                       ++present;
                     }
                     std::string extra;
                     // Fills up to exactly the limit: with 12 properties present and a limit of
                     // 1000 it would add 988. The pids go on from i + 2, as 2 is the first one a
                     // property may have.
                     for (std::size_t i = present; i < limits.max_properties; ++i) {
                       extra += Property(std::to_string(i + 2), "доп-" + std::to_string(i),
                                         Text("значение"));
                     }
                     return BuildPackage(Replace(parts, kCustom, GoodCustomWith(parts, extra)));
                   }});
  cases.push_back(
      {"properties-over-the-limit", Verdict::kRefuse, Verdict::kRefuse,
       Errors({ErrorCode::kTooManyProperties}), [limits](const std::string&, const Parts& parts) {
         std::string extra;
         // Adds one more than the limit on its own, so it is exceeded even if the good part had no
         // properties.
         for (std::size_t i = 0; i <= limits.max_properties; ++i) {
           extra += Property(std::to_string(i + 100), "доп-" + std::to_string(i), Text("значение"));
         }
         return BuildPackage(Replace(parts, kCustom, GoodCustomWith(parts, extra)));
       }});
  cases.push_back({"property-value-of-100-megabytes", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kPropertiesPartTooLarge, ErrorCode::kCompressionRatio}),
                   [](const std::string&, const Parts& parts) {
                     // The phrase is added whole until the piece reaches 1 MiB, so no two-byte
                     // letter is cut where two pieces meet. A hundred pieces then make a little
                     // over 100 MiB of valid UTF-8, and the size is all there is to object to.
                     std::string chunk;
                     while (chunk.size() < (1u << 20)) chunk += "Разработка системы учёта. ";
                     return WithMember(
                         parts,
                         RepeatedMember(std::string(kCustom),
                                        std::string(kXmlDeclaration) + std::string(kCustomRoot) +
                                            "<property fmtid=\"{D5CDD505-2E9C-101B-9397-"
                                            "08002B2CF9AE}\" pid=\"2\" name=\"тема\">"
                                            "<vt:lpwstr>",
                                        chunk, 100, "</vt:lpwstr></property></Properties>"));
                   }});
  cases.push_back({"property-value-of-a-megabyte",
                   Verdict::kAccept,
                   Verdict::kAccept,
                   {},
                   [](const std::string&, const Parts& parts) {
                     // The counterpart of the case above: a value of about one mebibyte is long
                     // but legal, and must be accepted.
                     std::string value;
                     while (value.size() < (1u << 20)) value += "Разработка системы учёта. ";
                     return BuildPackage(
                         Replace(parts, kCustom,
                                 GoodCustomWith(parts, Property("90", "длинное", Text(value)))));
                   }});
}

void AddFields(std::vector<HostileCase>& cases) {
  const std::vector<std::int32_t> broken =
      Errors({ErrorCode::kDamagedPackage, ErrorCode::kPartTooLarge});
  // Only the verdict for setting varies between these cases, because setting a property is what
  // has to walk the fields of the document.
  const auto document_case = [&](std::string name, Verdict set,
                                 std::function<std::string()> document) {
    // show never reads the document part.
    cases.push_back({std::move(name), Verdict::kAccept, set, broken,
                     [document](const std::string&, const Parts& parts) {
                       return BuildPackage(Replace(parts, kDocument, document()));
                     }});
  };
  document_case("field-code-of-a-megabyte-simple", Verdict::kEither, [] {
    return DocumentPart(SimpleField(
        " DOCPROPERTY тема " + std::string(1 << 20, ' ') + "\\* MERGEFORMAT ", "старое"));
  });
  document_case("field-code-of-a-megabyte-in-many-runs", Verdict::kEither, [] {
    std::string runs =
        "<w:r><w:instrText xml:space=\"preserve\"> DOCPROPERTY тема </w:instrText></w:r>";
    const std::string filler = "<w:r><w:instrText xml:space=\"preserve\">" + std::string(100, ' ') +
                               "</w:instrText></w:r>";
    // 10000 runs of 100 spaces add a million characters to one instruction, which has to be
    // gathered across runs. Joining them by copying the whole text each time would cost quadratic
    // time.
    runs += Repeat(filler, 10000);
    return DocumentPart("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" + runs +
                        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>старое</w:t>"
                        "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>");
  });
  document_case("hundred-thousand-fields", Verdict::kEither, [] {
    return DocumentPart(Repeat(SimpleField(" DOCPROPERTY тема ", "старое"), 100000));
  });
  document_case("fields-nested-ten-thousand-deep", Verdict::kEither, [] {
    const std::string begin =
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
        "<w:r><w:instrText> DOCPROPERTY тема </w:instrText></w:r>";
    const std::string end =
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
        "<w:r><w:t>x</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    // Every field opens inside the instruction of the one around it, since all the begins come
    // before the first separator. There are as many ends as begins, so the fields are balanced and
    // only the depth is unusual.
    return DocumentPart("<w:p>" + Repeat(begin, 10000) + Repeat(end, 10000) + "</w:p>");
  });
  // The field begins in a run, but its end mark sits in a paragraph inside that run's properties.
  // Cutting from begin to end as if they were siblings would tear the XML apart.
  cases.push_back(
      {"field-ended-inside-its-run-properties", Verdict::kAccept, Verdict::kEither, broken,
       [](const std::string&, const Parts& parts) {
         return BuildPackage(Replace(
             parts, kDocument,
             DocumentPart("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DOCPROPERTY "
                          "тема</w:instrText><w:rPr><w:p><w:r><w:fldChar w:fldCharType=\"end\"/>"
                          "</w:r></w:p></w:rPr></w:r></w:p>")));
       }});
  // Starts with an end and a separator that belong to no field, then opens a field with two
  // separators and no end, and adds 1000 more begins that are never closed. A stack of open fields
  // is popped while empty and is not empty when the document ends.
  document_case("field-characters-unbalanced", Verdict::kEither, [] {
    return DocumentPart(
        "<w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> DOCPROPERTY тема "
        "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>x</w:t></w:r></w:p>" +
        Repeat("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r></w:p>", 1000));
  });
  document_case("document-million-nested-elements", Verdict::kEither, [] {
    // Each repeat opens two elements, so the field lies two million levels deep, at the very
    // bottom, where a walk that stops early would miss it.
    return DocumentPart(Repeat("<w:sdt><w:sdtContent>", 1000000) +
                        SimpleField(" DOCPROPERTY тема ", "старое") +
                        Repeat("</w:sdtContent></w:sdt>", 1000000));
  });
  document_case("document-billion-laughs", Verdict::kEither, [] {
    return DocumentPart(SimpleField(" DOCPROPERTY тема ", "&i;"), kBillionLaughs);
  });
  document_case("document-invalid-utf8", Verdict::kEither, [] {
    // F8 would open a five-byte sequence, but UTF-8 ends at four bytes, so the result text is
    // invalid from its first byte.
    return DocumentPart(SimpleField(" DOCPROPERTY тема ", "\xF8\x88\x80\x80\x80"));
  });
}

void AddNotPackages(std::vector<HostileCase>& cases) {
  cases.push_back({"compound-file-header-only", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kNotWordDocument, ErrorCode::kFormatNotSupported,
                           ErrorCode::kPasswordProtected}),
                   [](const std::string&, const Parts&) {
                     std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
                     // The eight signature bytes and 504 of FF make 512 bytes, the size of a
                     // compound file header. The signature is right and every field after it is
                     // nonsense.
                     bytes += std::string(504, '\xFF');
                     return bytes;
                   }});
  cases.push_back({"compound-file-with-a-huge-sector-shift", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kNotWordDocument, ErrorCode::kFormatNotSupported,
                           ErrorCode::kPasswordProtected}),
                   [](const std::string&, const Parts&) {
                     std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
                     bytes += std::string(16, '\0');
                     // The last two bytes are the sector shift, 3F 00, so a sector would be 2^63
                     // bytes. A reader must check the shift before computing with it, as offsets
                     // made from such a size overflow.
                     bytes += std::string("\x3E\x00\x03\x00\xFE\xFF\x3F\x00", 8);  // shift 63
                     // 32 bytes are written so far, so 4064 more bring the file to 4096, enough
                     // for a reader to get past the header.
                     bytes += std::string(4096 - bytes.size(), '\x01');
                     return bytes;
                   }});
  cases.push_back({"plain-text-named-docx", Verdict::kRefuse, Verdict::kRefuse,
                   Errors({ErrorCode::kNotWordDocument}), [](const std::string&, const Parts&) {
                     return std::string("Это просто текст, а не документ Word.\n");
                   }});
}

}  // namespace

// Gives every entry with its contents, in archive order, or nothing at all: after any failure the
// list is empty, so a caller never takes half a package for the good one.
Parts ReadParts(const std::string& archive) {
  Parts parts;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from archive, which has to stay
  // alive and unchanged until zip_discard below.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (zip == nullptr) {
    // When opening fails the source still belongs to the caller and must be freed here; after a
    // successful open it belongs to zip, and freeing it too would be a double free.
    if (source != nullptr) zip_source_free(source);
    return parts;
  }
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    // The entry is opened only if its stat succeeded, so stat.size and stat.name below are filled
    // in whenever file is not null.
    zip_file_t* file =
        zip_stat_index(zip, index, 0, &stat) == 0 ? zip_fopen_index(zip, index, 0) : nullptr;
    if (file == nullptr) {
      parts.clear();
      break;
    }
    std::string contents(stat.size, '\0');
    const zip_int64_t got = zip_fread(file, contents.data(), contents.size());
    zip_fclose(file);
    // A read that fails returns -1 and a damaged entry may give fewer bytes than declared. Either
    // differs from the size asked for, so one comparison catches both.
    if (got != static_cast<zip_int64_t>(contents.size())) {
      parts.clear();
      break;
    }
    parts.emplace_back(stat.name, std::move(contents));
  }
  // Closes the archive without writing anything and frees the source with it. Both breaks of the
  // loop lead here too, so no path leaks the archive.
  zip_discard(zip);
  return parts;
}

std::string BuildPackage(const Parts& parts) { return BuildZip(Members(parts)); }

const std::vector<HostileCase>& HostileCases() {
  // Built on the first call and kept for the whole run; C++ makes the initialization of a local
  // static happen once even when threads race to it. The returned reference therefore stays valid,
  // and the order of the groups fixes the order of the cases.
  static const std::vector<HostileCase> cases = [] {
    std::vector<HostileCase> all;
    AddTruncations(all);
    AddDirectoryDamage(all);
    AddBombs(all);
    AddZip64Lies(all);
    AddNames(all);
    AddContentTypesAndRelationships(all);
    AddCustomXml(all);
    AddSizes(all);
    AddFields(all);
    AddNotPackages(all);
    return all;
  }();
  return cases;
}

}  // namespace torture
