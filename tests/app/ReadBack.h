#pragma once

// Reading a saved document back with programs that share no code with ours: unzip and an XML
// parser for the custom properties, LibreOffice (headless, to PDF) and pdftotext for what the
// pages show. No Qt, so that the window tests and the end-to-end tests both use it.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace readback {

// Runs a program with an argument vector (no shell) to its end; its standard output, or
// nullopt when it could not start, exited with a non-zero code, or overran limit (it is then
// killed, by its process id).
std::optional<std::string> RunForOutput(const std::vector<std::string>& arguments,
                                        std::chrono::seconds limit);

// Whether a program of that name is on the PATH.
bool HaveProgram(const std::string& name);

// One entry of the package as `unzip -p` gives it; nullopt when there is no such entry.
std::optional<std::string> PackageEntry(const std::filesystem::path& file,
                                        const std::string& entry);

// The custom properties of a package, name → value text, read from docProps/custom.xml; a
// property whose value is not text maps to "<kind>" (e.g. "<i4>"). nullopt when the part is
// missing or is not XML.
std::optional<std::map<std::string, std::string>> CustomProperties(
    const std::filesystem::path& file);

// The text of every page LibreOffice renders for file, each with its runs of white space
// collapsed to one blank (so a value that wraps still reads as one line). work is a folder
// of the caller's for LibreOffice's private profile and the PDF. Empty when the conversion
// fails or runs out of time.
std::vector<std::string> RenderedPages(const std::filesystem::path& file,
                                       const std::filesystem::path& work);

}  // namespace readback
