/*
 * Drives one open document in a LibreOffice instance over the UNO bridge: its user-defined
 * properties, the fields that show them, and storing, reloading and closing. Work on the model
 * runs inside Call, which turns a lost instance into an error; Close talks to the session
 * directly. Property names and fields are read at first use and kept until a reload or close; a
 * property write records the name and marks the fields stale, and UpdateField and the saves then
 * compare fields with values. Ownership picks the route: a document taken over from the user is
 * stored in place by LibreOffice and left open, others are stored into a private folder and
 * committed from there.
 */
#include "office/OfficeDocument.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <thread>

#include <com/sun/star/beans/PropertyAttribute.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertyAccess.hpp>
#include <com/sun/star/beans/XPropertyContainer.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/DateTime.hpp>
#include <com/sun/star/util/URL.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XRefreshable.hpp>

#include "io/FileSystem.h"
#include "io/LockFile.h"
#include "office/OfficeFields.h"
#include "office/PrivateStoreFolder.h"
#include "office/StoreCommit.h"
#include "unicodemodule/Unicode.h"
#include "word/Errors.h"

namespace office {
namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// The kind of value a stored value holds; nullopt for one we do not read.
std::optional<word::ValueKind> KindOfAny(const Any& any) {
  switch (any.getValueTypeClass()) {
    case css::uno::TypeClass_STRING:
      return word::ValueKind::kText;
    case css::uno::TypeClass_BOOLEAN:
      return word::ValueKind::kBoolean;
    case css::uno::TypeClass_BYTE:
    case css::uno::TypeClass_SHORT:
    case css::uno::TypeClass_UNSIGNED_SHORT:
    case css::uno::TypeClass_LONG:
    case css::uno::TypeClass_UNSIGNED_LONG:
    case css::uno::TypeClass_HYPER:
      return word::ValueKind::kInteger;
    case css::uno::TypeClass_FLOAT:
    case css::uno::TypeClass_DOUBLE:
      return word::ValueKind::kReal;
    default:
      break;
  }
  // Dates are UNO structs, which share one type class with every other struct, so they are told
  // apart by their full type.
  if (any.getValueType() == cppu::UnoType<css::util::DateTime>::get() ||
      any.getValueType() == cppu::UnoType<css::util::Date>::get()) {
    return word::ValueKind::kDate;
  }
  return std::nullopt;
}

// Converts by the kind KindOfAny finds, so both functions must cover the same types. A value of a
// type neither reads, or an empty one, becomes monostate rather than an error.
word::PropertyValue FromAny(const Any& any) {
  const std::optional<word::ValueKind> kind = KindOfAny(any);
  if (kind == word::ValueKind::kText) {
    rtl::OUString text;
    any >>= text;
    // LibreOffice's import of Word 97 property sets keeps the strings' NUL padding.
    std::string utf8 = ToUtf8(text);
    while (!utf8.empty() && utf8.back() == '\0') utf8.pop_back();
    return utf8;
  }
  if (kind == word::ValueKind::kBoolean) {
    bool flag = false;
    any >>= flag;
    return flag;
  }
  if (kind == word::ValueKind::kInteger) {
    // Extraction into 64 bits widens each of the smaller integer types KindOfAny accepts, so one
    // variable serves them all; the double below does the same for a float.
    sal_Int64 number = 0;
    any >>= number;
    return static_cast<std::int64_t>(number);
  }
  if (kind == word::ValueKind::kReal) {
    double number = 0;
    any >>= number;
    return number;
  }
  if (css::util::DateTime stamp; any >>= stamp) {
    return word::DateTime{stamp.Year,  stamp.Month,   stamp.Day,
                          stamp.Hours, stamp.Minutes, stamp.Seconds};
  }
  // A plain date has no time of day, so only year, month and day are given.
  if (css::util::Date date; any >>= date) return word::DateTime{date.Year, date.Month, date.Day};
  return std::monostate{};
}

// The inverse of FromAny for writing. A monostate gives an empty Any.
Any ToAny(const word::PropertyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return Any(FromUtf8(*text));
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    // Narrowing loses nothing for values that came through Converted, which admits just the 32-bit
    // range; pass integers through it first.
    return Any(static_cast<sal_Int32>(*number));
  }
  if (const auto* real = std::get_if<double>(&value)) return Any(*real);
  if (const auto* flag = std::get_if<bool>(&value)) return Any(*flag);
  if (const auto* date = std::get_if<word::DateTime>(&value)) {
    css::util::DateTime stamp;
    stamp.Year = static_cast<sal_Int16>(date->year);
    stamp.Month = static_cast<sal_uInt16>(date->month);
    stamp.Day = static_cast<sal_uInt16>(date->day);
    stamp.Hours = static_cast<sal_uInt16>(date->hour);
    stamp.Minutes = static_cast<sal_uInt16>(date->minute);
    stamp.Seconds = static_cast<sal_uInt16>(date->second);
    return Any(stamp);
  }
  return Any();
}

// The value of kind that value stands for, as a property of LibreOffice holds it (integers
// in 32 bits, as ToAny writes them); nullopt when it does not fit.
std::optional<word::PropertyValue> Converted(word::ValueKind kind,
                                             const word::PropertyValue& value) {
  // For example, 3000000000 for an integer property lies above 2147483647, so the result is
  // nullopt and the callers report a type mismatch.
  return word::ValueOfKind(value, kind, word::kInt32Range);
}

}  // namespace

// The document's user-defined properties and their names by folded case, read once per
// document: each lookup over the bridge would otherwise fetch every name again. Their values
// come in the same round trip; they are used only while nobody else can change them (a
// document of our private instance), and follow our own writes.
struct OfficeDocument::Properties {
  // Two interfaces of the same object: the container adds properties, the set reads and changes
  // the ones that exist.
  Reference<css::beans::XPropertyContainer> container;
  Reference<css::beans::XPropertySet> set;
  std::map<std::string, rtl::OUString> by_folded_name;
  // Stays nullopt when LibreOffice does not offer names and values together; StoredValue then asks
  // for each value over the bridge.
  std::optional<std::map<std::string, Any>> values;  // by folded name

  // The stored name that matches key case-insensitively; empty when none does.
  rtl::OUString StoredName(std::string_view key) const {
    // Keys in the map are folded, so the search key has to be folded by the same function; the
    // result keeps the spelling LibreOffice knows, which its calls need.
    const auto found = by_folded_name.find(unicodemodule::FoldName(key));
    return found == by_folded_name.end() ? rtl::OUString() : found->second;
  }
};

// Builds the table at the first call and hands out the same one until Forget, Close or Reload
// drops it. The first call goes over the bridge, so it belongs inside Call; a reference kept
// across one of those three would dangle.
OfficeDocument::Properties& OfficeDocument::UserProperties() {
  if (!properties_) {
    const Reference<css::document::XDocumentPropertiesSupplier> supplier(model_, UNO_QUERY_THROW);
    auto properties = std::make_unique<Properties>();
    properties->container = supplier->getDocumentProperties()->getUserDefinedProperties();
    properties->set.set(properties->container, UNO_QUERY_THROW);
    // Names and values in one round trip where LibreOffice gives them so.
    const Reference<css::beans::XPropertyAccess> access(properties->container, UNO_QUERY);
    if (access.is()) {
      properties->values.emplace();
      for (const css::beans::PropertyValue& each : access->getPropertyValues()) {
        const std::string folded = unicodemodule::FoldName(ToUtf8(each.Name));
        // emplace keeps the first entry, so of two names that differ just by case the first one
        // listed answers for both, in the names and in the values alike.
        properties->by_folded_name.emplace(folded, each.Name);
        properties->values->emplace(folded, each.Value);
      }
    } else {
      const Sequence<css::beans::Property> all =
          properties->set->getPropertySetInfo()->getProperties();
      for (const css::beans::Property& property : all) {
        properties->by_folded_name.emplace(unicodemodule::FoldName(ToUtf8(property.Name)),
                                           property.Name);
      }
    }
    // Assigned last: if a bridge call above throws, properties_ stays null and the next call reads
    // everything again.
    properties_ = std::move(properties);
  }
  return *properties_;
}

Any OfficeDocument::StoredValue(const rtl::OUString& name) {
  Properties& properties = UserProperties();
  // In a document taken over, the user can change a property in LibreOffice at any moment, so the
  // copy is bypassed and the current value fetched.
  if (properties.values && ownership_ != Ownership::kTakenOver) {
    const auto found = properties.values->find(unicodemodule::FoldName(ToUtf8(name)));
    if (found != properties.values->end()) return found->second;
  }
  return properties.set->getPropertyValue(name);
}

// Keeps the copy in step with our own writes. Call it after LibreOffice has accepted the value;
// noted earlier, a failed write would leave the copy showing a value the document does not have.
void OfficeDocument::NoteStored(const rtl::OUString& name, const Any& value) {
  Properties& properties = UserProperties();
  if (properties.values) (*properties.values)[unicodemodule::FoldName(ToUtf8(name))] = value;
}

namespace {

// Builds the name and value list UNO calls take. Names are converted as ASCII, so they must be
// plain ASCII literals.
Sequence<css::beans::PropertyValue> Arguments(
    std::initializer_list<std::pair<const char*, Any>> pairs) {
  Sequence<css::beans::PropertyValue> arguments(static_cast<sal_Int32>(pairs.size()));
  sal_Int32 i = 0;
  for (const auto& [name, value] : pairs) {
    arguments.getArray()[i].Name = rtl::OUString::createFromAscii(name);
    arguments.getArray()[i].Value = value;
    ++i;
  }
  return arguments;
}

// The filters StoreToFile may write back with. The list is wider than what FilterForPath returns,
// since a loaded document brings its own filter name: "Office Open XML Text" is accepted here
// though no extension maps to it.
bool IsStorableFilter(const std::string& filter) {
  for (const char* storable : {"MS Word 97", "MS Word 97 Vorlage", "MS Word 2007 XML",
                               "MS Word 2007 XML Template", "Office Open XML Text", "writer8"}) {
    if (filter == storable) return true;
  }
  return false;
}

// A prefix test, so it takes both the document filter and its "Vorlage" template variant, while
// "MS Word 2007 XML" does not match.
bool IsLegacyFilter(const std::string& filter) { return filter.rfind("MS Word 97", 0) == 0; }

// Shared by all documents of the process, and atomic so that two threads storing at once still
// give a single notice.
std::atomic<bool> notice_given{false};

}  // namespace

// Chooses the filter by extension alone, whatever its case: "/a/Report.DOCX" gives "docx" and so
// "MS Word 2007 XML". An empty result means the type is not one we write, and SaveAs refuses it.
std::string FilterForPath(std::string_view path) {
  const auto dot = path.find_last_of('.');
  const std::string extension =
      dot == std::string_view::npos ? std::string() : unicodemodule::FoldName(path.substr(dot + 1));
  if (extension == "doc") return "MS Word 97";
  if (extension == "dot") return "MS Word 97 Vorlage";
  if (extension == "docx") return "MS Word 2007 XML";
  if (extension == "dotx") return "MS Word 2007 XML Template";
  if (extension == "odt") return "writer8";
  return {};
}

OfficeDocument::OfficeDocument(std::shared_ptr<Instance> instance,
                               css::uno::Reference<css::lang::XComponent> model, std::string path,
                               std::string filter, Ownership ownership, std::string name)
    : instance_(std::move(instance)),
      model_(std::move(model)),
      path_(std::move(path)),
      filter_(std::move(filter)),
      ownership_(ownership),
      name_(std::move(name)) {}

OfficeDocument::~OfficeDocument() {
  // Ends just the documents that are ours; one with any other ownership stays open in LibreOffice
  // when this object goes. A destructor has nobody to report to, so the status is dropped.
  if (ownership_ == Ownership::kOurs && !closed()) (void)Close();
}

// Lets go of the model and of what was read from it without asking LibreOffice to close the
// document, unlike Close.
void OfficeDocument::Forget() {
  properties_.reset();
  fields_.reset();
  model_.clear();
}

std::string OfficeDocument::Name() const {
  // The path wins once there is one; name_ serves a document that has no file yet, and SaveAs ends
  // that state by setting path_.
  return path_.empty() ? name_ : engine::FileNameOf(path_);
}

std::string OfficeDocument::FullName() const { return path_.empty() ? name_ : path_; }

template <class T>
word::Result<T> OfficeDocument::Call(const std::function<word::Result<T>()>& call) {
  // Both checks come before the session is used, so a closed document and an ended instance each
  // give their own error instead of a failure from the bridge.
  if (closed()) return word::Fail(word::DocumentClosed());
  if (!instance_->usable()) return word::Fail(instance_->LostError());
  word::Result<T> result = instance_->session().Call<T>(instance_->options().call_limit, call);
  // However the bridge put it, a call that failed because LibreOffice ended says so, and
  // one after a call that overran says that (we killed it).
  if (!result && result.error().number != word::Number(word::ErrorCode::kOfficeTimedOut) &&
      !instance_->usable()) {
    return word::Fail(instance_->LostError());
  }
  return result;
}

word::Result<bool> OfficeDocument::Saved() {
  return Call<bool>([&]() -> word::Result<bool> {
    const Reference<css::util::XModifiable> modifiable(model_, UNO_QUERY_THROW);
    return !modifiable->isModified();
  });
}

word::Result<word::PropertyValue> OfficeDocument::GetCustomProperty(std::string_view key) {
  return Call<word::PropertyValue>([&]() -> word::Result<word::PropertyValue> {
    // The key may differ in case from the stored name. The value is then asked for under
    // LibreOffice's own spelling.
    const rtl::OUString name = UserProperties().StoredName(key);
    if (name.isEmpty()) return word::Fail(word::PropertyNotFound(key));
    return FromAny(StoredValue(name));
  });
}

word::Status OfficeDocument::SetCustomProperty(std::string_view key,
                                               const word::PropertyValue& value) {
  return Call<void>([&]() -> word::Status {
    const Properties& properties = UserProperties();
    const rtl::OUString name = properties.StoredName(key);
    if (name.isEmpty()) return word::Fail(word::PropertyNotFound(key));
    (void)Fields();  // the fields' evidence is read against the values before any change
    // The property keeps the kind it has now: the new value is converted to that kind, and if it
    // cannot be, nothing is written. An existing value of a type we do not read is refused as
    // well.
    const std::optional<word::ValueKind> kind = KindOfAny(StoredValue(name));
    const std::optional<word::PropertyValue> stored = kind ? Converted(*kind, value) : std::nullopt;
    if (!stored) {
      return word::Fail(word::TypeMismatch(
          ToUtf8(name), word::RenderAsText(value),
          kind ? word::KindDescription(*kind) : "тип, который программа не записывает"));
    }
    const Any stored_value = ToAny(*stored);
    properties.set->setPropertyValue(name, stored_value);
    NoteStored(name, stored_value);
    // The written names tell CheckFieldsAfterStore which fields to check, and a non-empty list
    // makes PropertyValues read from LibreOffice again instead of from the early copy.
    written_.push_back(ToUtf8(name));
    // UpdateField refreshes the fields at its next call because of this flag.
    fields_stale_ = true;
    return {};
  });
}

word::Status OfficeDocument::AddCustomProperty(std::string_view key, word::LinkToContent link,
                                               int type_code, const word::PropertyValue& value) {
  return Call<void>([&]() -> word::Status {
    if (key.empty()) return word::Fail(word::InvalidPropertyName(key, "пустое имя"));
    if (link == word::LinkToContent::kYes) {
      return word::Fail(word::LinkedPropertyNotSupported(key));
    }
    Properties& properties = UserProperties();
    // The comparison ignores case, so adding "date" fails while "Date" exists.
    if (!properties.StoredName(key).isEmpty()) return word::Fail(word::PropertyExists(key));
    (void)Fields();
    const std::optional<word::ValueKind> kind = word::KindOfTypeCode(type_code);
    if (!kind) {
      return word::Fail(word::TypeMismatch(key, word::RenderAsText(value),
                                           "неизвестный код типа " + std::to_string(type_code)));
    }
    // Here the kind comes from the caller's type code, as there is no stored value to take it
    // from, unlike in SetCustomProperty.
    const std::optional<word::PropertyValue> stored = Converted(*kind, value);
    if (!stored) {
      return word::Fail(
          word::TypeMismatch(key, word::RenderAsText(value), word::KindDescription(*kind)));
    }
    const Any stored_value = ToAny(*stored);
    // REMOVABLE marks the property as one that can later be taken out of the container again.
    properties.container->addProperty(FromUtf8(key), css::beans::PropertyAttribute::REMOVABLE,
                                      stored_value);
    // The table is not read again, so the new name has to be entered by hand; otherwise later
    // lookups would not find it and a second add would not be refused here.
    properties.by_folded_name.emplace(unicodemodule::FoldName(key), FromUtf8(key));
    NoteStored(FromUtf8(key), stored_value);
    written_.emplace_back(key);
    fields_stale_ = true;
    return {};
  });
}

std::vector<ModelField>& OfficeDocument::Fields() {
  // Must first run before any property is changed, which is why both setters call it: the values
  // passed in then still belong to the text the fields show.
  if (!fields_) fields_ = ReadModelFields(model_, PropertyValues());
  return *fields_;
}

ValueOf OfficeDocument::PropertyValues() {
  // Every value in one round trip at the first lookup of the pass, not one trip a name.
  auto values = std::make_shared<std::optional<std::map<std::string, word::PropertyValue>>>();
  // The snapshot sits behind a shared pointer, so copies of the returned function share it. Each
  // call of PropertyValues starts a new one, so take a fresh function after a write. It captures
  // this and may go over the bridge: use it inside Call, and not beyond the document's life.
  return [this, values](const std::string& name) -> std::optional<word::PropertyValue> {
    if (!*values && written_.empty() && ownership_ != Ownership::kTakenOver &&
        UserProperties().values) {
      // Nothing written yet: the values read with the names are LibreOffice's.
      values->emplace();
      for (const auto& [folded, value] : *UserProperties().values) {
        (*values)->emplace(folded, FromAny(value));
      }
    }
    // Reached when something has been written, the document is taken over or no early copy exists.
    // The values then come from LibreOffice itself, so a check compares fields with what it really
    // holds.
    if (!*values) {
      values->emplace();
      const Reference<css::beans::XPropertyAccess> access(UserProperties().set, UNO_QUERY);
      if (access.is()) {
        for (const css::beans::PropertyValue& each : access->getPropertyValues()) {
          (*values)->emplace(unicodemodule::FoldName(ToUtf8(each.Name)), FromAny(each.Value));
        }
      } else {
        const Properties& properties = UserProperties();
        // Without the combined access this costs one trip for each property, but still only once
        // for the snapshot.
        for (const auto& [folded, stored] : properties.by_folded_name) {
          (*values)->emplace(folded, FromAny(properties.set->getPropertyValue(stored)));
        }
      }
    }
    const auto found = (*values)->find(unicodemodule::FoldName(name));
    if (found == (*values)->end()) return std::nullopt;
    return found->second;
  };
}

word::Result<int> OfficeDocument::FieldCount() {
  // The fields are read once (before the first change): later counts cost no call.
  if (fields_ && !closed()) return static_cast<int>(fields_->size());
  return Call<int>([&]() -> word::Result<int> { return static_cast<int>(Fields().size()); });
}

word::Status OfficeDocument::UpdateField(int index) {
  const word::Result<int> count = FieldCount();
  if (!count) return word::Fail(count.error());
  // Indexes start at 0: with 3 fields, 0 to 2 pass and 3 is refused.
  if (index < 0 || index >= *count) {
    return word::Fail(word::FieldIndexOutOfRange(index, *count));
  }
  // One refresh covers the whole document. After a property write, UpdateField(0) refreshes every
  // field and clears the flag, and UpdateField(1) just looks up its result in showing_. If the
  // refresh fails the flag stays set and the next call tries again.
  if (fields_stale_) {
    const word::Status refreshed = Call<void>([&]() -> word::Status {
      showing_ = RefreshModelFields(model_, Fields(), PropertyValues());
      fields_stale_ = false;
      return {};
    });
    if (!refreshed) return refreshed;
  }
  const auto at = static_cast<std::size_t>(index);
  // An index beyond showing_ has no recorded result and counts as success.
  if (at < showing_.size() && !showing_[at]) {
    const ModelField& field = (*fields_)[at];
    return word::Fail(word::FieldsShowOtherValues(
        Name(), {"«" + field.name + "» показывает «" + field.shown + "»"}));
  }
  return {};
}

word::Result<std::string> OfficeDocument::FieldCode(int index) {
  const word::Result<int> count = FieldCount();
  if (!count) return word::Fail(count.error());
  if (index < 0 || index >= *count) {
    return word::Fail(word::FieldIndexOutOfRange(index, *count));
  }
  // A successful FieldCount means fields_ is filled, so it can be dereferenced without a further
  // call.
  const ModelField& field = (*fields_)[static_cast<std::size_t>(index)];
  // For a custom field the instruction is rebuilt from its parts and set between spaces; for
  // others the command is returned as it was read.
  return field.custom ? " " + InstructionOf(field) + " " : field.command;
}

word::Result<std::vector<word::FieldReport>> OfficeDocument::FieldAudit() {
  return Call<std::vector<word::FieldReport>>(
      [&]() -> word::Result<std::vector<word::FieldReport>> {
        return AuditModelFields(model_, Fields(), PropertyValues());
      });
}

// Runs after the file has been stored, so a failure here does not undo the save: the file is in
// place, but some field does not show the value written. With nothing written there is nothing to
// compare, and no call is made.
word::Status OfficeDocument::CheckFieldsAfterStore() {
  if (written_.empty()) return {};
  return Call<void>([&]() -> word::Status {
    const std::vector<std::string> wrong = FieldsNotShowing(Fields(), written_, PropertyValues());
    if (wrong.empty()) return {};
    return word::Fail(word::FieldsShowOtherValues(Name(), wrong));
  });
}

void OfficeDocument::Notice(const std::string& filter, const std::string& path) const {
  // Tested before the flag is taken, so a store in another format, or with no one to tell, does
  // not use up the single notice.
  if (!IsLegacyFilter(filter) || !instance_->options().notice) return;
  if (notice_given.exchange(true)) return;
  instance_->options().notice(RewrittenNotice(path));
}

word::Status OfficeDocument::StoreThroughTemporary(const std::string& path,
                                                   const std::string& filter,
                                                   word::Replace replace) {
  // LibreOffice writes by path and follows links: it writes only into a folder that is ours
  // alone, and the engine's commit puts the file in place.
  word::Result<std::unique_ptr<PrivateStoreFolder>> folder = PrivateStoreFolder::Make();
  if (!folder) return word::Fail(folder.error());
  // The folder object stays in scope until the function returns, so the stored file is still there
  // when the commit reads it.
  const std::string stored = (*folder)->FileFor(engine::FileNameOf(path));
  const word::Status written = Call<void>([&]() -> word::Status {
    const Reference<css::frame::XStorable> storable(model_, UNO_QUERY_THROW);
    try {
      // storeToURL writes a copy and leaves the model's own location alone, so the document does
      // not move to the temporary folder. Overwrite concerns the file in that folder; whether the
      // real target may be replaced is decided by replace at the commit.
      storable->storeToURL(FileUrl(stored), Arguments({{"FilterName", Any(FromUtf8(filter))},
                                                       {"Overwrite", Any(true)}}));
    } catch (const css::io::IOException& exception) {
      return word::Fail(
          word::OfficeFailed("не удалось записать " + path + ": " + ToUtf8(exception.Message)));
    }
    return {};
  });
  if (!written) return written;
  std::shared_ptr<engine::FileSystem> file_system = instance_->options().file_system;
  if (!file_system) file_system = std::make_shared<engine::PosixFileSystem>();
  StoreTarget target;
  target.path = path;
  target.replace = replace;
  // The version last seen belongs to the document's own file, so it is expected only when saving
  // there; for another path it would describe the wrong file.
  if (path == path_) target.expected = version_;
  target.display_name = engine::FileNameOf(path);
  const word::Result<engine::FileInfo> committed = CommitStoredFile(*file_system, stored, target);
  if (!committed) return word::Fail(committed.error());
  // The next save to this path expects the file just committed; with the old version it would take
  // our own write for somebody else's change.
  version_ = *committed;
  Notice(filter, path);
  return {};
}

// The fields are checked only after a successful store, and their error is then the result of the
// save.
word::Status OfficeDocument::Save() {
  const word::Status stored = StoreToFile();
  if (!stored) return stored;
  return CheckFieldsAfterStore();
}

word::Status OfficeDocument::StoreToFile() {
  if (closed()) return word::Fail(word::DocumentClosed());
  if (path_.empty()) return word::Fail(word::NoFileYet(name_));
  // The user's LibreOffice has this document open under its own path, so it stores the file
  // itself; the private folder, the commit and version_ take no part.
  if (ownership_ == Ownership::kTakenOver) {
    const word::Status stored = Call<void>([&]() -> word::Status {
      const Reference<css::frame::XStorable> storable(model_, UNO_QUERY_THROW);
      try {
        storable->store();
      } catch (const css::io::IOException& exception) {
        return word::Fail(
            word::OfficeFailed("не удалось записать " + path_ + ": " + ToUtf8(exception.Message)));
      }
      return {};
    });
    if (!stored) return stored;
    Notice(filter_, path_);
    // LibreOffice stores the whole document, including edits the user had not saved, so the user
    // is told. The flag is cleared below, so the next save does not repeat it.
    if (unsaved_edits_ && instance_->options().notice) {
      instance_->options().notice(
          "В документе " + path_ +
          " были несохранённые изменения, сделанные в LibreOffice: они сохранены вместе с "
          "новыми значениями.");
    }
    unsaved_edits_ = false;
    return stored;
  }
  // LibreOffice can open more formats than it is asked to write here. Refusing before the store
  // leaves the file as it was.
  if (!IsStorableFilter(filter_)) {
    return word::Fail(word::OfficeFailed("LibreOffice читает формат «" + filter_ +
                                         "», но не записывает его; сохраните " + Name() +
                                         " в Word как .doc или .docx"));
  }
  return StoreThroughTemporary(path_, filter_, word::Replace::kYes);
}

word::Status OfficeDocument::SaveAs(std::string_view path, word::Replace replace) {
  if (closed()) return word::Fail(word::DocumentClosed());
  // Made absolute first, because the lock, the comparison with path_ and the path kept afterwards
  // must all name the same file.
  const std::string target = engine::AbsolutePath(path);
  const std::string filter = FilterForPath(target);
  if (filter.empty()) {
    return word::Fail(
        word::OfficeFailed("LibreOffice не записывает файлы типа " + engine::FileNameOf(target)));
  }
  // Like every document we write, the new file is locked while it is written: a file another
  // program holds is refused, never replaced.
  engine::PosixFileSystem file_system;
  auto lock = engine::LockFile::Acquire(file_system, target, engine::LockOwner::Current(),
                                        std::time(nullptr), engine::FileNameOf(target));
  if (!lock) return word::Fail(lock.error());
  const word::Status stored = StoreThroughTemporary(target, filter, replace);
  (*lock)->Release();
  // path_ and filter_ change only after a successful store, so after a failure the document still
  // belongs to its former file. version_ was already set to the new file by StoreThroughTemporary.
  if (!stored) return stored;
  path_ = target;
  filter_ = filter;
  return CheckFieldsAfterStore();
}

word::Status OfficeDocument::Close() {
  if (closed()) return word::Fail(word::DocumentClosed());
  word::Status status;
  // A document taken over stays open for the user, and an ended instance has nothing left to
  // close; in both cases only our references are dropped and the result is success.
  if (ownership_ != Ownership::kTakenOver && instance_->usable()) {
    status =
        instance_->session().Call<void>(instance_->options().call_limit, [&]() -> word::Status {
          const Reference<css::util::XCloseable> closeable(model_, UNO_QUERY);
          if (closeable.is()) {
            // With true, whoever objects to the closing takes over the duty to close the model
            // later. A model without XCloseable is disposed directly.
            closeable->close(true);
          } else {
            model_->dispose();
          }
          return {};
        });
  }
  // Done even when the call failed, so a failed close is reported once and not tried again by the
  // destructor.
  properties_.reset();
  fields_.reset();
  model_.clear();
  return status;
}

namespace {

// The model the frame shows now; null when it shows none.
Reference<css::frame::XModel> ModelOfFrame(const Reference<css::frame::XFrame>& frame) {
  const Reference<css::frame::XController> controller = frame->getController();
  return controller.is() ? controller->getModel() : Reference<css::frame::XModel>();
}

// File ▸ Reload in frame, as the user would choose it. LibreOffice may run it after the call
// returns: waits up to limit for the frame to show another model.
Reference<css::frame::XModel> DispatchReload(const Reference<css::frame::XFrame>& frame,
                                             const Reference<css::frame::XModel>& old,
                                             std::chrono::milliseconds limit) {
  css::util::URL command;
  // The parts of the URL are filled in by hand, since queryDispatch takes them as given and does
  // not parse Complete itself.
  command.Complete = rtl::OUString(".uno:Reload");
  command.Main = command.Complete;
  command.Protocol = rtl::OUString(".uno:");
  command.Path = rtl::OUString("Reload");
  const Reference<css::frame::XDispatchProvider> provider(frame, UNO_QUERY);
  if (!provider.is()) return {};
  const Reference<css::frame::XDispatch> dispatch =
      provider->queryDispatch(command, rtl::OUString(), 0);
  if (!dispatch.is()) return {};
  // From here on the old model may be disposed at any time; it serves below just for comparison.
  dispatch->dispatch(command, Sequence<css::beans::PropertyValue>());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Reference<css::frame::XModel> now = ModelOfFrame(frame);
    // During the reload the frame may show no model or still the old one; only a different one
    // counts. The look comes before the deadline test, so a reload that finished at once succeeds
    // even with a limit of zero.
    if (now.is() && now != old) return now;
    if (std::chrono::steady_clock::now() > deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

word::Status OfficeDocument::Reload() {
  if (closed()) return word::Fail(word::DocumentClosed());
  Reference<css::frame::XModel> reloaded;
  const word::Status done = Call<void>([&]() -> word::Status {
    const Reference<css::frame::XModel> model(model_, UNO_QUERY_THROW);
    const Reference<css::frame::XController> controller = model->getCurrentController();
    // A reload works on the frame that shows the document, so one without a window cannot be
    // reloaded this way.
    if (!controller.is()) {
      return word::Fail(word::OfficeFailed("у документа " + Name() + " нет окна LibreOffice"));
    }
    const Reference<css::frame::XFrame> frame = controller->getFrame();
    // Read before the reload, because the old model may no longer answer when the fallback below
    // needs the address.
    const rtl::OUString url = model->getURL();
    reloaded = DispatchReload(frame, model, std::chrono::seconds(5));
    if (!reloaded.is()) {
      const Reference<css::frame::XComponentLoader> loader(frame, UNO_QUERY_THROW);
      // Fallback when the command is not offered or shows no new model within 5 seconds: the same
      // address is loaded into the same frame, which "_self" stands for, so no second window
      // opens.
      reloaded.set(loader->loadComponentFromURL(url, rtl::OUString("_self"), 0,
                                                Sequence<css::beans::PropertyValue>()),
                   UNO_QUERY);
    }
    if (!reloaded.is()) {
      return word::Fail(word::OfficeFailed("LibreOffice не перечитал " + Name()));
    }
    return {};
  });
  if (!done) return done;
  // Reached only on success; after a failure the object keeps its old model and tables. All that
  // was read from the old model goes, and so do the written names, as they speak of changes made
  // to that model. The stale flag makes the next UpdateField refresh the fields anew.
  model_.set(reloaded, UNO_QUERY);
  properties_.reset();
  fields_.reset();
  showing_.clear();
  written_.clear();
  fields_stale_ = true;
  return {};
}

// Builds the text Notice passes to the options' callback after a store in the Word 97 format; path
// is shown to the user as given.
std::string RewrittenNotice(const std::string& path) {
  return "Файл " + path +
         " записан программой LibreOffice в формате Word 97–2003: LibreOffice сохраняет "
         "документ целиком заново, и его оформление может немного отличаться от прежнего.";
}

}  // namespace office
