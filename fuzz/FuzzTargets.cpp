#include "FuzzTargets.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <zip.h>

#include "FuzzChecks.h"
#include "engine/DocumentStories.h"
#include "engine/core/UnicodeText.h"
#include "engine/core/Xml.h"
#include "engine/fields/StoryFields.h"
#include "engine/opc/CustomProperties.h"
#include "engine/opc/Package.h"
#include "engine/zip/ZipArchive.h"
#include "io/FileSystem.h"
#include "unicodemodule/Unicode.h"

namespace fuzz {
namespace {

int idle_rewrites = 0;

std::string AsString(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// ---- package ---------------------------------------------------------------------------

void ReadEverything(engine::Package& package, const engine::Limits& limits) {
  std::optional<engine::CustomProperties> properties;
  if (const auto& custom = package.custom_part()) {
    const engine::ZipEntry* entry = package.FindPart(*custom);
    if (entry == nullptr) Broken("the custom part the package named is not there");
    word::Result<std::string> bytes =
        package.ReadPart(*entry, engine::SizeLimitKind::kPropertiesPart);
    if (!bytes) {
      CheckError(bytes.error());
    } else if (auto parsed = engine::CustomProperties::Parse(std::move(*bytes), limits)) {
      properties = std::move(*parsed);
      for (const std::string& name : properties->Names()) {
        if (!properties->Get(name)) Broken("a listed property cannot be read: " + name);
      }
    } else {
      CheckError(parsed.error());
    }
  }
  auto stories = engine::DocumentStories::Load(package, "fuzz.docx");
  if (!stories) {
    CheckError(stories.error());
    return;
  }
  const engine::PropertyLookup lookup =
      [&](std::string_view name) -> std::optional<word::PropertyValue> {
    if (properties) return properties->Lookup(name);
    return std::nullopt;
  };
  // The audit's listing, as `fields` reads it: one entry per field, its copies in range.
  const std::vector<engine::ListedField> listed = (*stories)->List(lookup);
  if (static_cast<int>(listed.size()) != (*stories)->FieldCount()) {
    Broken("the audit lists another number of fields than the refresh counts");
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const int twin = listed[i].listing.copy_of;
    if (twin >= static_cast<int>(i)) Broken("a field's copy does not come before it");
  }
  for (int i = 0; i < (*stories)->FieldCount(); ++i) {
    (void)(*stories)->Instruction(i);
    (void)(*stories)->Update(i, lookup);
  }
  std::vector<engine::ZipChange> changes;
  (*stories)->CollectChanges(changes);
  package.CollectChanges(changes);
}

// ---- custom properties -------------------------------------------------------------------

// Reparses what properties write and checks that it reads the same.
void CheckRoundTrip(const engine::CustomProperties& properties, const engine::Limits& limits) {
  const std::string written = properties.Serialize();
  auto reread = engine::CustomProperties::Parse(written, limits);
  if (!reread) Broken("what we wrote does not parse: " + reread.error().description);
  if (reread->Names() != properties.Names()) Broken("the names changed in a round trip");
  for (const std::string& name : properties.Names()) {
    auto before = properties.Get(name);
    auto after = reread->Get(name);
    if (before.has_value() != after.has_value() || (before && !SameValue(*before, *after))) {
      Broken("the value of «" + name + "» changed in a round trip");
    }
  }
  if (reread->Serialize() != written) Broken("writing a second time gives other bytes");
}

word::PropertyValue TakeValue(ByteReader& input, int type_code) {
  switch (static_cast<word::PropertyType>(type_code)) {
    case word::PropertyType::kNumber:
      return static_cast<std::int64_t>(input.Number(UINT64_MAX));
    case word::PropertyType::kBoolean:
      return input.Bool();
    case word::PropertyType::kFloat:
      return input.Real();
    case word::PropertyType::kDate: {
      word::DateTime date;
      date.year = static_cast<int>(input.Number(10000));
      date.month = static_cast<int>(input.Number(13));
      date.day = static_cast<int>(input.Number(32));
      date.hour = static_cast<int>(input.Number(24));
      date.minute = static_cast<int>(input.Number(60));
      date.second = static_cast<int>(input.Number(60));
      return date;
    }
    case word::PropertyType::kString:
      break;
  }
  return input.String(300);
}

// ---- fields ------------------------------------------------------------------------------

// The properties every story sees: the title keys of the sample, the names the corpus' fields
// use, and each value type.
const std::map<std::string, word::PropertyValue>& StoryProperties() {
  static const std::map<std::string, word::PropertyValue> properties = [] {
    std::map<std::string, word::PropertyValue> by_folded_name;
    const std::pair<const char*, word::PropertyValue> rows[] = {
        {"тема", std::string("Разработка системы\r\nучёта заявок\tи отчётов")},
        {"студ", std::string("Иванов Иван Иванович")},
        {"студ-ф", std::string("Иванов")},
        {"код", std::string("КЕДР.092100.007ПЗ")},
        {"уч-груп", std::string("1ПО-21Д")},
        {"уч-ном", std::string("7")},
        {"уч-год", std::string("26")},
        {"пусто", std::string()},
        {"Number Property", std::int64_t{1234}},
        {"Float Property", 3.5},
        {"Boolean Property", true},
        {"Date Property", word::DateTime{2019, 6, 11, 10, 0, 0}},
        {"Text Property", std::string("Foo Bar")},
        {"Client", std::string("Wordpress")},
        {"Company", std::string("ACME")},
    };
    for (const auto& [name, value] : rows)
      by_folded_name.emplace(unicodemodule::FoldName(name), value);
    return by_folded_name;
  }();
  return properties;
}

std::optional<word::PropertyValue> StoryLookup(std::string_view name) {
  const auto found = StoryProperties().find(unicodemodule::FoldName(name));
  if (found == StoryProperties().end()) return std::nullopt;
  return found->second;
}

// What the audit's listing must say of a story.
enum class Listed {
  kAnything,      // a story as it came
  kAllRefreshed,  // a story just refreshed: every field a refresh writes shows what it writes
};

// Parses bytes, lists and refreshes every field, and writes the part; nullopt when it does
// not parse.
// The order Refresh updates the fields in.
enum class Order { kForwards, kAlsoBackwards };

std::optional<std::string> Refresh(std::string bytes, bool& changed, Listed listed,
                                   Order order = Order::kForwards) {
  auto part = engine::ParseXml(std::move(bytes), engine::KeepOriginal::kYes);
  if (!part) return std::nullopt;
  engine::StoryFields fields = engine::StoryFields::Scan((*part)->doc);
  for (const engine::FieldListing& field : fields.List(StoryLookup)) {
    if (listed == Listed::kAllRefreshed && field.refreshed && !field.current) {
      Broken("the audit calls a field stale right after a refresh: " + field.instruction +
             " shows «" + field.result + "», a refresh writes «" + *field.refreshed + "»");
    }
  }
  // An input that ends in an odd byte is refreshed last to first as well, as a caller that
  // refreshes one field at a time may: an inner field before the one whose result holds it.
  if (order == Order::kAlsoBackwards) {
    for (int i = fields.Count() - 1; i >= 0; --i) (void)fields.Update(i, StoryLookup);
  }
  for (int i = 0; i < fields.Count(); ++i) {
    (void)fields.Instruction(i);
    (void)fields.Update(i, StoryLookup);
  }
  changed = fields.Changed();
  std::string whole = engine::SerializeRaw(**part);
  // The save writes only the paragraphs that changed where it can: it must come to the same.
  if (const auto paragraphs = fields.ChangedParagraphs()) {
    if (const auto ranges = engine::PlanPatch(**part, *paragraphs)) {
      if (const std::string wrong = PatchDisagreement(**part, *ranges, whole); !wrong.empty()) {
        Broken("writing only the changed paragraphs: " + wrong);
      }
    }
  }
  return whole;
}

}  // namespace

// A folder of this process's own for the saves of the package target, in memory where the
// system has such a folder.
// It goes when the process ends.
const std::string& SaveFolder() {
  struct Folder {
    std::string path;
    Folder() {
      const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
      path = (base / "titlepage-fuzz-XXXXXX").string();
      if (::mkdtemp(path.data()) == nullptr) Broken("no folder for the saves");
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

// A save that changes nothing copies every entry as it is: afterwards each one reads as it
// read before, or fails as it failed before.
void CheckSaveKeepsEveryEntry(engine::Package& package) {
  engine::ZipArchive& archive = package.archive();
  std::vector<std::pair<std::string, std::optional<std::string>>> before;
  for (const engine::ZipEntry& entry : archive.Entries()) {
    word::Result<std::string> contents = archive.Read(entry, engine::SizeLimitKind::kPart);
    before.emplace_back(entry.name,
                        contents ? std::optional<std::string>(std::move(*contents)) : std::nullopt);
  }
  engine::SaveTarget target;
  target.path = SaveFolder() + "/saved.docx";
  target.display_name = "saved.docx";
  target.permissions = 0600;
  if (word::Status saved = archive.Commit({}, target, 1); !saved) {
    CheckError(saved.error());
    return;
  }
  const std::vector<engine::ZipEntry>& after = archive.Entries();
  if (after.size() != before.size()) Broken("a save changed the number of entries");
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].name != before[i].first) Broken("a save changed the order or the names");
    word::Result<std::string> contents = archive.Read(after[i], engine::SizeLimitKind::kPart);
    if (contents.has_value() != before[i].second.has_value() ||
        (contents && *contents != *before[i].second)) {
      Broken("a save changed what entry «" + after[i].name + "» reads");
    }
  }
}

// True when libzip, with every consistency check it has, opens the bytes as an archive.
bool LibzipOpens(const std::uint8_t* data, std::size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return true;  // no memory for the check: assume nothing
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return false;
  }
  zip_discard(archive);
  return true;
}

void RunPackage(const std::uint8_t* data, std::size_t size) {
  static engine::PosixFileSystem fs;
  static const engine::Limits limits = FuzzLimits();
  auto package = engine::Package::OpenMemory(fs, limits, AsString(data, size), "fuzz.docx");
  if (!package) {
    CheckError(package.error());
    return;
  }
  // The engine's reader is at least as strict as libzip's strictest open.
  if (!LibzipOpens(data, size)) Broken("the engine opens an archive that libzip refuses");
  ReadEverything(**package, limits);
  CheckSaveKeepsEveryEntry(**package);
}

void RunCustomProperties(const std::uint8_t* data, std::size_t size) {
  static const engine::Limits limits = FuzzLimits();
  ByteReader input(data, size);
  std::string xml = input.String(size);
  auto parsed = engine::CustomProperties::Parse(std::move(xml), limits);
  std::optional<engine::CustomProperties> properties;
  if (parsed) {
    properties = std::move(*parsed);
    CheckRoundTrip(*properties, limits);
  } else {
    CheckError(parsed.error());
    properties = engine::CustomProperties::CreateEmpty(
        input.Bool() ? engine::Conformance::kStrict : engine::Conformance::kTransitional, limits);
  }
  for (int writes = 0; writes < 16 && input.remaining() > 0; ++writes) {
    const std::string name = input.String(40);
    if (input.Bool()) {
      const word::PropertyValue value = TakeValue(input, static_cast<int>(input.Number(4)) + 1);
      if (word::Status set = properties->Set(name, value); !set) CheckError(set.error());
      continue;
    }
    const int type_code = static_cast<int>(input.Number(6));
    const word::PropertyValue value = TakeValue(input, type_code);
    const word::Status added = properties->Add(name, word::LinkToContent::kNo, type_code, value);
    if (!added) {
      CheckError(added.error());
    } else if (type_code == static_cast<int>(word::PropertyType::kString)) {
      auto got = properties->Get(name);
      if (!got || !SameValue(*got, value)) Broken("an added text reads back other than it was");
    }
  }
  CheckRoundTrip(*properties, limits);
}

void RunFields(const std::uint8_t* data, std::size_t size) {
  if (size > (4u << 20)) return;
  bool changed = false;
  const Order order =
      size > 0 && (data[size - 1] & 1) != 0 ? Order::kAlsoBackwards : Order::kForwards;
  const std::optional<std::string> once =
      Refresh(AsString(data, size), changed, Listed::kAnything, order);
  if (!once) return;
  bool changed_again = false;
  const std::optional<std::string> twice = Refresh(*once, changed_again, Listed::kAllRefreshed);
  if (!twice) Broken("the refreshed story is not well-formed XML");
  if (*twice != *once) Broken("a second refresh changed the story");
  if (changed_again) ++idle_rewrites;
}

int IdleRewrites() { return idle_rewrites; }

}  // namespace fuzz
