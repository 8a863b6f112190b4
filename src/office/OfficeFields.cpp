#include "office/OfficeFields.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/NoSuchElementException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/util/XRefreshable.hpp>

#include "engine/fields/FieldInstruction.h"
#include "office/UnoSession.h"
#include "unicodemodule/Unicode.h"

namespace office {
namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

const char* const kCustomService = "com.sun.star.text.textfield.docinfo.Custom";

// The switch names as an instruction writes them, in TextCase's order.
constexpr std::array<const char*, 4> kSwitchNames = {"Upper", "Lower", "FirstCap", "Caps"};
constexpr std::array<engine::TextCase, 4> kCases = {
    engine::TextCase::kUpper, engine::TextCase::kLower, engine::TextCase::kFirstCap,
    engine::TextCase::kCaps};

// LibreOffice's presentation of a field is one line of text in its own conventions: a
// paragraph break inside shows as a line break.
std::string ShownText(const Reference<css::text::XTextField>& field) {
  return ToUtf8(field->getPresentation(false));
}

// The case switch that turns value's plain text into shown: the one the field's instruction
// had, as far as its old text tells. None when the text is the plain one, or another one
// altogether (a stale result says nothing of its case).
std::optional<engine::TextCase> CaseShown(const std::string& shown,
                                          const std::optional<word::PropertyValue>& value) {
  if (!value) return std::nullopt;
  const std::string plain = engine::CleanFieldText(engine::RenderFieldValue(*value, std::nullopt));
  if (shown == plain) return std::nullopt;
  for (const engine::TextCase text_case : kCases) {
    if (engine::ChangeCase(plain, text_case) == shown) return text_case;
  }
  return std::nullopt;
}

// Values by stored name, each read over the bridge once per pass.
class ValueCache {
 public:
  explicit ValueCache(const ValueOf& value_of) : value_of_(value_of) {}
  const std::optional<word::PropertyValue>& operator()(const std::string& name) {
    const auto found = values_.find(name);
    if (found != values_.end()) return found->second;
    return values_.emplace(name, value_of_(name)).first->second;
  }

 private:
  const ValueOf& value_of_;
  std::map<std::string, std::optional<word::PropertyValue>> values_;
};

void SetFixed(const Reference<css::beans::XPropertySet>& properties, bool fixed) {
  properties->setPropertyValue(rtl::OUString("IsFixed"), Any(fixed));
}

// Runs each(i) for every i below count on a few threads side by side, and rethrows the first
// exception here. LibreOffice answers one call at a time, but the trips of calls made side by
// side overlap: the dozens of fields of a document, a few calls each, otherwise wait out one
// trip over the pipe after another.
void SideBySide(std::size_t count, const std::function<void(std::size_t)>& each) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kPerThread = 4;  // fewer are not worth a thread
  const std::size_t wanted = std::min(kThreads, (count + kPerThread - 1) / kPerThread);
  std::atomic<std::size_t> next{0};
  std::mutex failed_mutex;
  std::exception_ptr failed;
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        each(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failed_mutex);
        if (!failed) failed = std::current_exception();
        next = count;  // the others stop at their next field
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < wanted; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads: the ones there are read the rest
      }
    }
    work();
  }
  if (failed) std::rethrow_exception(failed);
}

// The texts the fields show now, of those whose index wanted takes, read side by side.
std::vector<std::string> ShownTexts(const std::vector<ModelField>& fields,
                                    const std::function<bool(std::size_t)>& wanted) {
  std::vector<std::string> shown(fields.size());
  SideBySide(fields.size(), [&](std::size_t i) {
    if (fields[i].field.is() && wanted(i)) shown[i] = ShownText(fields[i].field);
  });
  return shown;
}

}  // namespace

std::vector<ModelField> ReadModelFields(const Reference<css::lang::XComponent>& model,
                                        const ValueOf& value_of) {
  const Reference<css::text::XTextFieldsSupplier> supplier(model, UNO_QUERY_THROW);
  const Reference<css::container::XEnumeration> all =
      supplier->getTextFields()->createEnumeration();
  // The enumeration's end is its NoSuchElementException: a trip a field less than asking
  // hasMoreElements before each.
  std::vector<ModelField> fields;
  try {
    for (;;) fields.emplace_back().field.set(all->nextElement(), UNO_QUERY);
  } catch (const css::container::NoSuchElementException&) {
    fields.pop_back();  // the one made for the element that was not there
  }
  SideBySide(fields.size(), [&](std::size_t i) {
    ModelField& read = fields[i];
    if (!read.field.is()) return;
    const Reference<css::lang::XServiceInfo> info(read.field, UNO_QUERY);
    read.custom =
        info.is() && info->supportsService(rtl::OUString::createFromAscii(kCustomService));
    if (read.custom) {
      const Reference<css::beans::XPropertySet> properties(read.field, UNO_QUERY_THROW);
      rtl::OUString name;
      properties->getPropertyValue(rtl::OUString("Name")) >>= name;
      read.name = ToUtf8(name);
      properties->getPropertyValue(rtl::OUString("IsFixed")) >>= read.fixed;
    } else {
      read.command = ToUtf8(read.field->getPresentation(true));
    }
    read.shown = ShownText(read.field);
  });
  // The values on this thread alone: value_of may read them over the bridge once.
  ValueCache values(value_of);
  for (ModelField& read : fields) {
    if (read.custom) read.text_case = CaseShown(read.shown, values(read.name));
  }
  return fields;
}

std::string InstructionOf(const ModelField& field) {
  if (!field.custom) return field.command;
  const bool quoted = field.name.find(' ') != std::string::npos;
  std::string instruction = "DOCPROPERTY " + (quoted ? "\"" + field.name + "\"" : field.name);
  if (field.text_case) {
    instruction += " \\* ";
    instruction += kSwitchNames[static_cast<std::size_t>(*field.text_case)];
  }
  return instruction;
}

std::string ExpectedText(const ModelField& field, const word::PropertyValue& value) {
  return engine::FieldResultText(value, engine::ParseFieldInstruction(InstructionOf(field)));
}

std::vector<bool> RefreshModelFields(const Reference<css::lang::XComponent>& model,
                                     std::vector<ModelField>& fields, const ValueOf& value_of) {
  for (ModelField& field : fields) {
    if (!field.custom || !field.fixed) continue;
    SetFixed(Reference<css::beans::XPropertySet>(field.field, UNO_QUERY_THROW), false);
    field.fixed = false;
  }
  const Reference<css::text::XTextFieldsSupplier> supplier(model, UNO_QUERY_THROW);
  Reference<css::util::XRefreshable>(supplier->getTextFields(), UNO_QUERY_THROW)->refresh();

  const std::vector<std::string> shown =
      ShownTexts(fields, [&](std::size_t i) { return fields[i].custom; });
  ValueCache values(value_of);
  std::vector<bool> showing(fields.size(), true);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    ModelField& field = fields[i];
    if (!field.custom) continue;
    const std::optional<word::PropertyValue>& value = values(field.name);
    field.shown = shown[i];
    if (!value) continue;
    const std::string expected = ExpectedText(field, *value);
    if (field.shown == expected) continue;
    // The engine's text as the field's fixed result: LibreOffice shows and stores it as it is.
    const Reference<css::beans::XPropertySet> properties(field.field, UNO_QUERY_THROW);
    SetFixed(properties, true);
    field.fixed = true;
    properties->setPropertyValue(rtl::OUString("CurrentPresentation"), Any(FromUtf8(expected)));
    field.shown = ShownText(field.field);
    showing[i] = field.shown == expected;
  }
  return showing;
}

std::vector<std::string> FieldsNotShowing(const std::vector<ModelField>& fields,
                                          const std::vector<std::string>& written,
                                          const ValueOf& value_of) {
  ValueCache values(value_of);
  // The fields to check, each with the text it must show.
  std::vector<std::optional<std::string>> expected(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ModelField& field = fields[i];
    if (!field.custom || !field.field.is()) continue;
    bool was_written = false;
    const std::string folded = unicodemodule::FoldName(field.name);
    for (const std::string& name : written) {
      was_written = was_written || unicodemodule::FoldName(name) == folded;
    }
    if (!was_written) continue;
    const std::optional<word::PropertyValue>& value = values(field.name);
    if (value) expected[i] = ExpectedText(field, *value);
  }
  const std::vector<std::string> shown =
      ShownTexts(fields, [&](std::size_t i) { return expected[i].has_value(); });
  std::vector<std::string> wrong;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (expected[i] && shown[i] != *expected[i]) {
      wrong.push_back("«" + fields[i].name + "» показывает «" + shown[i] + "» вместо «" +
                      *expected[i] + "»");
    }
  }
  return wrong;
}

namespace {

// The header and footer texts of every page style, with the story and kind of page each is.
struct HeaderFooterText {
  Reference<css::text::XText> text;
  word::StoryKind story;
};

std::vector<HeaderFooterText> HeaderFooterTexts(const Reference<css::lang::XComponent>& model) {
  struct Slot {
    const char* property;
    word::StoryKind story;
  };
  static constexpr Slot kSlots[] = {
      {"HeaderText", word::StoryKind::kHeader},      {"HeaderTextLeft", word::StoryKind::kHeader},
      {"HeaderTextFirst", word::StoryKind::kHeader}, {"FooterText", word::StoryKind::kFooter},
      {"FooterTextLeft", word::StoryKind::kFooter},  {"FooterTextFirst", word::StoryKind::kFooter}};
  std::vector<HeaderFooterText> texts;
  const Reference<css::style::XStyleFamiliesSupplier> families(model, UNO_QUERY);
  if (!families.is()) return texts;
  const Reference<css::container::XNameAccess> styles(
      families->getStyleFamilies()->getByName(rtl::OUString("PageStyles")), UNO_QUERY_THROW);
  for (const rtl::OUString& name : styles->getElementNames()) {
    const Reference<css::beans::XPropertySet> style(styles->getByName(name), UNO_QUERY);
    if (!style.is()) continue;
    for (const Slot& slot : kSlots) {
      Reference<css::text::XText> text;
      try {
        style->getPropertyValue(rtl::OUString::createFromAscii(slot.property)) >>= text;
      } catch (const css::uno::Exception&) {
        continue;  // a page style without that kind of header or footer
      }
      if (text.is()) texts.push_back({text, slot.story});
    }
  }
  return texts;
}

// Where the text a field stands in belongs: follows a frame or a table to the text it is
// anchored in.
// The page styles' header and footer texts, read at the first field that stands in one.
class LazyHeaderFooterTexts {
 public:
  explicit LazyHeaderFooterTexts(const Reference<css::lang::XComponent>& model) : model_(model) {}
  const std::vector<HeaderFooterText>& Get() {
    if (!read_) texts_ = HeaderFooterTexts(model_);
    read_ = true;
    return texts_;
  }

 private:
  const Reference<css::lang::XComponent>& model_;
  bool read_ = false;
  std::vector<HeaderFooterText> texts_;
};

void PlaceIn(Reference<css::text::XText> text, const Reference<css::text::XTextRange>& range,
             LazyHeaderFooterTexts& header_footers, word::FieldReport& report) {
  Reference<css::text::XTextRange> at = range;
  for (int depth = 0; depth < 8 && text.is(); ++depth) {
    const Reference<css::lang::XServiceInfo> info(text, UNO_QUERY);
    const std::string kind = info.is() ? ToUtf8(info->getImplementationName()) : std::string();
    if (kind == "SwXBodyText") return;
    if (kind == "SwXHeadFootText") {
      for (const HeaderFooterText& known : header_footers.Get()) {
        if (known.text == text) {
          report.story = known.story;
          return;
        }
      }
      report.story = word::StoryKind::kHeader;
      return;
    }
    if (kind == "SwXFootnote") {
      report.story = info->supportsService(rtl::OUString("com.sun.star.text.Endnote"))
                         ? word::StoryKind::kEndnotes
                         : word::StoryKind::kFootnotes;
      return;
    }
    Reference<css::text::XTextContent> holder;
    if (kind == "SwXTextFrame") {
      report.in_text_box = true;
      holder.set(text, UNO_QUERY);
    } else if (kind == "SwXCell" && at.is()) {
      const Reference<css::beans::XPropertySet> position(at, UNO_QUERY);
      if (position.is()) {
        Reference<css::text::XTextTable> table;
        position->getPropertyValue(rtl::OUString("TextTable")) >>= table;
        holder.set(table, UNO_QUERY);
      }
    }
    if (!holder.is()) return;
    at = holder->getAnchor();
    text = at.is() ? at->getText() : Reference<css::text::XText>();
  }
}

}  // namespace

std::vector<word::FieldReport> AuditModelFields(const Reference<css::lang::XComponent>& model,
                                                const std::vector<ModelField>& fields,
                                                const ValueOf& value_of) {
  LazyHeaderFooterTexts header_footers(model);
  ValueCache values(value_of);
  std::vector<word::FieldReport> reports;
  reports.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ModelField& field = fields[i];
    word::FieldReport report;
    report.index = static_cast<int>(i);
    report.instruction = InstructionOf(field);
    if (field.field.is()) {
      const Reference<css::text::XTextRange> anchor = field.field->getAnchor();
      if (anchor.is()) PlaceIn(anchor->getText(), anchor, header_footers, report);
    }
    report.results.push_back(field.field.is() ? ShownText(field.field) : field.shown);
    if (field.custom) {
      report.kind = "DOCPROPERTY";
      report.property = field.name;
      if (const std::optional<word::PropertyValue>& value = values(field.name)) {
        report.stored_name = field.name;
        report.value = *value;
        report.refreshed = ExpectedText(field, *value);
        report.current = report.results.front() == *report.refreshed;
      }
    } else {
      report.kind = engine::ParseFieldInstruction(field.command).kind;
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace office
