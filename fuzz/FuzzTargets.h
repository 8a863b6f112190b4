#pragma once

// The bodies of the fuzz targets, as plain functions, so that the inputs a fuzzer found run
// again as regression tests in the ordinary build. Each reports a broken promise through
// fuzz::Broken.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Opens the bytes as a package in memory and reads all a show and a field refresh read; an
// archive libzip's strictest open refuses must be refused too.
void RunPackage(const std::uint8_t* data, std::size_t size);
// Parses the front of the input as a custom properties part, applies writes taken from the
// rest, and checks that what is written reads back equal.
void RunCustomProperties(const std::uint8_t* data, std::size_t size);
// Refreshes every field of the input as a story part twice (the first time last to first as
// well when the input ends in an odd byte): the second refresh must leave the
// bytes of the first, the audit's listing of the refreshed story must call no field stale, and
// writing only the changed paragraphs must agree with writing the whole part
// (PatchDisagreement).
void RunFields(const std::uint8_t* data, std::size_t size);

// A refresh that rewrote a story without changing its bytes, seen by RunFields: the part would
// be written again for nothing. Counted rather than reported, so a long run goes on.
int IdleRewrites();

}  // namespace fuzz
