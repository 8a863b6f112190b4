#include "app/OfficeGone.h"

namespace app {
namespace {

// The number of the error table's «LibreOffice ended during the operation».
constexpr std::int32_t kOfficeGoneNumber = 7034;

}  // namespace

bool IsOfficeGone(const word::Error& error) { return error.number == kOfficeGoneNumber; }

bool ServerEnded(word::Document& document) {
  const word::Result<bool> saved = document.Saved();
  return !saved && IsOfficeGone(saved.error());
}

bool StoreFoundServerEnded(const props::StoreReport& report, word::Document& document) {
  if (report.save_error && IsOfficeGone(*report.save_error)) return true;
  // A write that failed may have failed for it: the document says.
  return (!report.failed_keys.empty() || report.save_error) && ServerEnded(document);
}

}  // namespace app
