#pragma once

// Recognises what a compound file (OLE2, "D0 CF 11 E0") holds, from its directory: a Word
// 97–2003 document or template, an encrypted Office package, or something else. It reads a
// few sectors and nothing more.

#include <cstdint>

#include "io/FileSystem.h"

namespace engine {

enum class CompoundKind {
  kNotCompound,       // no compound file signature
  kWordDocument,      // a .doc
  kWordTemplate,      // a .dot
  kEncryptedPackage,  // a password-protected .docx and its relatives
  kOther,             // Excel, PowerPoint, Outlook or anything else
};

// The signature every compound file starts with.
inline constexpr unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};

// Looks at the file fd of the given size; a read that fails gives its errno.
[[nodiscard]] SysResult<CompoundKind> SniffCompoundFile(FileSystem& fs, int fd, std::uint64_t size);

}  // namespace engine
