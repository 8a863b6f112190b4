/*
 * Sets user-defined properties of one document through the office's UNO interfaces alone,
 * refreshes its text fields and replaces the file. The work runs as one call on the session of an
 * instance that must already exist. The result goes to a temporary file first, and a rename puts
 * it in place only after the call has succeeded, so a failed call leaves the document as it was.
 */
#include "LibreOfficeAlone.h"

#include <cstdio>
#include <iostream>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XRefreshable.hpp>

#include "office/OfficeApplication.h"

namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

// The name must be plain ASCII, the only input createFromAscii takes.
css::beans::PropertyValue Argument(const char* name, const Any& value) {
  css::beans::PropertyValue argument;
  argument.Name = rtl::OUString::createFromAscii(name);
  argument.Value = value;
  return argument;
}

}  // namespace

bool LibreOfficeAloneSet(word::Application& application, const std::filesystem::path& file,
                         const std::map<std::string, std::string>& values) {
  // Gives null for any other kind of application, which then ends in false.
  auto* office_application = dynamic_cast<office::OfficeApplication*>(&application);
  // An instance starts at the first document: the bench's warm-up set made it.
  if (office_application == nullptr || office_application->instance() == nullptr) return false;
  office::UnoSession& session = office_application->instance()->session();
  // Lies in the document's own folder so that the rename stays within one file system: a.doc is
  // stored as .~alone.a.doc.
  const std::filesystem::path temporary =
      file.parent_path() / (".~alone." + file.filename().string());
  const word::Status done = session.Call<void>(std::chrono::seconds(60), [&]() -> word::Status {
    const css::beans::PropertyValue load[] = {Argument("Hidden", Any(true))};
    const Reference<css::lang::XComponent> model = session.desktop()->loadComponentFromURL(
        office::FileUrl(file.string()), rtl::OUString("_blank"), 0,
        css::uno::Sequence<css::beans::PropertyValue>(load, 1));
    // UNO_QUERY_THROW throws if the model is null or lacks the interface, so a failed load stops
    // here and not at a null call.
    const Reference<css::document::XDocumentPropertiesSupplier> supplier(model, UNO_QUERY_THROW);
    const Reference<css::beans::XPropertySet> properties(
        supplier->getDocumentProperties()->getUserDefinedProperties(), UNO_QUERY_THROW);
    for (const auto& [name, value] : values) {
      properties->setPropertyValue(office::FromUtf8(name), Any(office::FromUtf8(value)));
    }
    const Reference<css::text::XTextFieldsSupplier> fields(model, UNO_QUERY_THROW);
    // Fields keep their old text until refreshed, so this has to follow the new values and precede
    // the store.
    Reference<css::util::XRefreshable>(fields->getTextFields(), UNO_QUERY_THROW)->refresh();
    const css::beans::PropertyValue store[] = {
        Argument("FilterName", Any(rtl::OUString("MS Word 97"))), Argument("Overwrite", Any(true))};
    // storeToURL writes a copy and leaves the model tied to its original location.
    Reference<css::frame::XStorable>(model, UNO_QUERY_THROW)
        ->storeToURL(office::FileUrl(temporary.string()),
                     css::uno::Sequence<css::beans::PropertyValue>(store, 2));
    Reference<css::util::XCloseable>(model, UNO_QUERY_THROW)->close(true);
    return {};
  });
  if (!done) {
    std::cerr << file << ": " << done.error().description << "\n";
    return false;
  }
  std::filesystem::rename(temporary, file);
  return true;
}
