#pragma once

// Which backend serves a document: the embedded engine, or LibreOffice (taking over the
// user's open document, in a private instance of its own, or handing a new document from a
// template over in the user's window). One function decides; a provider routes by it, so
// nothing above word/Automation.h knows which backend serves.

#include <functional>
#include <memory>
#include <string>

#include "word/Automation.h"

namespace word {

// titlepage-cli --office: auto (the rules below), never (the engine only), always.
enum class OfficeUse { kAuto, kNever, kAlways };

// What serves a document next: a backend, or, once those tried have failed, whose failure the
// user reads.
enum class Backend {
  kEmbedded,
  kOfficeTakeOver,  // the document is open in the user's running LibreOffice
  kOfficePrivate,   // a private headless LibreOffice of ours
  kOfficeHandOver,  // a template's new document, shown in the user's LibreOffice
  kEngineResult,    // the engine's failure is the answer
  kOfficeResult,    // LibreOffice's failure is the answer
};

enum class FileFormat { kPackage, kLegacy, kOther };  // OOXML zip, Word 97–2003, anything else
enum class Purpose { kOpen, kTemplateInWindow, kTemplateToFile };
enum class OpenElsewhere { kNo, kInUsersOffice };
// What came of the engine's open: not tried yet; it refused the file as one LibreOffice may
// read (a legacy or damaged file); it failed otherwise (a defect, the file system); it opened.
enum class EngineVerdict { kNotTried, kRefused, kFailed, kOpened };
// What came of the take-over: not tried yet; the user's LibreOffice does not have it open
// (closed meanwhile, or the lock was left by a crash).
enum class TakeOverVerdict { kNotTried, kNotOpenThere };
// What came of LibreOffice's open: not tried yet; it could not read the file; it failed
// otherwise.
enum class OfficeVerdict { kNotTried, kCannotRead, kFailed };
// kNotBuilt: this program has no office backend.
enum class OfficePresence { kAbsent, kInstalled, kNotBuilt };

struct ChoiceFacts {
  Purpose purpose = Purpose::kOpen;
  FileFormat format = FileFormat::kPackage;
  OpenElsewhere open_elsewhere = OpenElsewhere::kNo;
  EngineVerdict engine = EngineVerdict::kNotTried;
  OfficePresence office = OfficePresence::kInstalled;
  TakeOverVerdict take_over = TakeOverVerdict::kNotTried;
  OfficeVerdict office_verdict = OfficeVerdict::kNotTried;
};

// What serves a document for facts under use, asked again with each verdict until it names a
// result. Auto: a package nobody has open goes to the engine; a document open in the user's
// LibreOffice is taken over (and, when it is not open there after all, goes to the engine
// first, which judges the lock); .doc/.dot and packages the engine refused go to a private
// instance; a template in the window is handed over when LibreOffice is installed. Never:
// always the engine. Always: LibreOffice for everything. After a failure: a package the
// engine refused that LibreOffice cannot open either, or one the engine failed on, answers
// with the engine's reason (the more precise); a file LibreOffice tried first and could not
// read goes to the engine for its reason, which is the answer when the engine finds a defect,
// and LibreOffice's otherwise.
Backend ChooseBackend(OfficeUse use, const ChoiceFacts& facts);

// What the router needs to know about a file before it chooses.
struct FileFacts {
  FileFormat format = FileFormat::kPackage;
  OpenElsewhere open_elsewhere = OpenElsewhere::kNo;
};
using FactsOf = std::function<FileFacts(const std::string& path)>;

struct RouterSetup {
  std::unique_ptr<Provider> embedded;  // required
  // The engine for packages taken over from the user's LibreOffice: its documents take no lock
  // of their own (LibreOffice's holds them). Null: such packages are LibreOffice's to write.
  std::unique_ptr<Provider> embedded_for_take_over;
  std::unique_ptr<Provider> office;  // null when the office backend is not built
  // Instances whose new documents are shown in the user's LibreOffice; null: none.
  std::unique_ptr<Provider> office_hand_over;
  OfficeUse use = OfficeUse::kAuto;
  OfficePresence office_presence = OfficePresence::kInstalled;
  FactsOf facts;
  // Whether an engine error is a refusal that LibreOffice may read past (a legacy or
  // damaged file), rather than a failure of the file system.
  std::function<bool(const Error& error)> is_refusal;
  // Whether an office error means LibreOffice could not read the file.
  std::function<bool(const Error& error)> office_cannot_read;
  Purpose template_purpose = Purpose::kTemplateToFile;
};

// A provider whose instances send each document to the backend ChooseBackend names.
std::unique_ptr<Provider> MakeRoutingProvider(RouterSetup setup);

}  // namespace word
