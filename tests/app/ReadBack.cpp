/*
 * Runs outside programs and turns what they print into values a test can compare. RunForOutput
 * starts a program and hands back its whole standard output or nullopt, and the other public
 * functions build on it: they pick the arguments, then pass the text on, parse it as XML or cut it
 * into pages. A step that fails ends the function with its empty result. No state is kept between
 * calls; the PDF and the LibreOffice profile live in the caller's work folder.
 */
#include "ReadBack.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

extern char** environ;

namespace readback {
namespace {

namespace fs = std::filesystem;

constexpr auto kConversionLimit = std::chrono::seconds(180);
constexpr auto kToolLimit = std::chrono::seconds(60);

// A blank is only remembered here and written before the next visible character, so leading and
// trailing white space vanishes: " a \n b " becomes "a b". A form feed is not in the set;
// RenderedPages cuts the text at form feeds first.
std::string Collapsed(const std::string& text) {
  std::string result;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v') {
      blank = !result.empty();
      continue;
    }
    if (blank) result += ' ';
    blank = false;
    result += c;
  }
  return result;
}

// The element's name without its namespace prefix.
std::string LocalName(const pugi::xml_node& node) {
  const std::string name = node.name();
  const auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

}  // namespace

std::optional<std::string> RunForOutput(const std::vector<std::string>& arguments,
                                        std::chrono::seconds limit) {
  int pipe_ends[2];
  // O_CLOEXEC keeps both original ends out of the started program; the copy that dup2 makes on its
  // standard output does not carry the flag and stays open.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return std::nullopt;
  }

  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool overran = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      overran = true;
      break;
    }
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // afresh from the fixed deadline.
    pollfd readable{pipe_ends[0], POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) break;  // the program closed its output
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  // End of output does not mean the program has exited, so it is polled every 20 ms against the
  // same deadline that the reading used.
  while (!overran && ::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      overran = true;
      break;
    }
    ::usleep(20000);
  }
  // On both ways here the program has not been reaped yet, so its process id cannot have passed to
  // another process.
  if (overran) {
    ::kill(pid, SIGKILL);  // the program this call started
    ::waitpid(pid, &status, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

bool HaveProgram(const std::string& name) {
  // The name travels as the shell's $0 and not as part of the script, so blanks or quotes in it
  // are not parsed as shell text.
  return RunForOutput({"sh", "-c", "command -v \"$0\"", name}, kToolLimit).has_value();
}

std::optional<std::string> PackageEntry(const fs::path& file, const std::string& entry) {
  // unzip takes the name as a wildcard pattern: "[" opens a character class, "[[]" is itself.
  std::string pattern;
  // For example, "[Content_Types].xml" is passed as "[[]Content_Types].xml".
  for (char c : entry) pattern += c == '[' ? std::string("[[]") : std::string(1, c);
  return RunForOutput({"unzip", "-p", file.string(), pattern}, kToolLimit);
}

std::optional<std::map<std::string, std::string>> CustomProperties(const fs::path& file) {
  const std::optional<std::string> part = PackageEntry(file, "docProps/custom.xml");
  if (!part || part->empty()) return std::nullopt;
  pugi::xml_document document;
  // Without parse_ws_pcdata, a value made of blanks alone would be dropped and read as empty.
  if (!document.load_buffer(part->data(), part->size(),
                            pugi::parse_default | pugi::parse_ws_pcdata))
    return std::nullopt;
  std::map<std::string, std::string> properties;
  for (pugi::xml_node property : document.document_element().children()) {
    if (LocalName(property) != "property") continue;
    // White space between tags may be a node of its own here, so the first element is looked for,
    // not the first child. A property with no element inside maps to "<>".
    const pugi::xml_node value = property.find_child(
        [](const pugi::xml_node& child) { return child.type() == pugi::node_element; });
    const std::string kind = LocalName(value);
    properties[property.attribute("name").value()] =
        kind == "lpwstr" || kind == "lpstr" || kind == "bstr" ? std::string(value.text().get())
                                                              : "<" + kind + ">";
  }
  return properties;
}

std::vector<std::string> RenderedPages(const fs::path& file, const fs::path& work) {
  std::error_code ignored;
  fs::create_directories(work / "pdf", ignored);
  const std::optional<std::string> converted =
      RunForOutput({"soffice", "--headless", "--norestore", "--nologo",
                    "-env:UserInstallation=file://" + (work / "profile").string(), "--convert-to",
                    "pdf", "--outdir", (work / "pdf").string(), file.string()},
                   kConversionLimit);
  const fs::path pdf = work / "pdf" / (file.stem().string() + ".pdf");
  if (!converted || !fs::exists(pdf)) return {};
  const std::optional<std::string> text =
      RunForOutput({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"}, kToolLimit);
  if (!text) return {};
  std::vector<std::string> pages;
  std::size_t start = 0;
  // pdftotext ends a page with a form feed, so "A\fB\f" gives two pages. An empty page stays in
  // the list as "", which keeps index and page number in step.
  for (std::size_t feed = text->find('\f'); feed != std::string::npos;
       feed = text->find('\f', start)) {
    pages.push_back(Collapsed(text->substr(start, feed - start)));
    start = feed + 1;
  }
  if (start < text->size()) pages.push_back(Collapsed(text->substr(start)));
  return pages;
}

}  // namespace readback
