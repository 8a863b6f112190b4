#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace word {

// A failure as a user sees it: a stable number and a Russian description.
struct Error {
  std::int32_t number = 0;
  std::string description;

  friend bool operator==(const Error&, const Error&) = default;
};

// Every operation that can fail returns a Result: a value, or the Error that stopped it.
template <class T>
using Result = tl::expected<T, Error>;
using Status = Result<void>;

// Shorthand for returning a failure: `return Fail(kNotFound, "...")`.
inline tl::unexpected<Error> Fail(std::int32_t number, std::string description) {
  return tl::unexpected<Error>(Error{number, std::move(description)});
}
inline tl::unexpected<Error> Fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

}  // namespace word
