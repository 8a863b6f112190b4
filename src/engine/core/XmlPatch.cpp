#include "engine/core/XmlPatch.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace engine {
namespace {

constexpr std::size_t kNowhere = std::string_view::npos;

// One past the first marker at or after from, or kNowhere.
std::size_t Past(std::string_view bytes, std::string_view marker, std::size_t from) {
  const std::size_t found = bytes.find(marker, from);
  return found == kNowhere ? kNowhere : found + marker.size();
}

// One past the '>' that closes the tag at bytes[begin] ('<'), quoted values skipped; kNowhere
// when it never closes.
std::size_t TagEnd(std::string_view bytes, std::size_t begin) {
  char quote = '\0';
  for (std::size_t at = begin + 1; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at + 1;
    }
  }
  return kNowhere;
}

bool EndsName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

// True when the bytes [begin, end) of an element end with its own end tag, or are one
// empty-element tag.
bool ClosesItself(std::string_view bytes, std::size_t begin, std::size_t end,
                  std::string_view name) {
  if (end - begin < name.size() + 3) return false;
  if (bytes[end - 2] == '/' && TagEnd(bytes, begin) == end) return true;
  const std::size_t close = bytes.rfind("</", end - 1);
  if (close == kNowhere || close <= begin) return false;
  if (bytes.compare(close + 2, name.size(), name) != 0) return false;
  for (std::size_t at = close + 2 + name.size(); at + 1 < end; ++at) {
    if (bytes[at] != ' ' && bytes[at] != '\t' && bytes[at] != '\r' && bytes[at] != '\n') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::size_t> ElementEnd(std::string_view bytes, std::size_t begin) {
  if (begin >= bytes.size() || bytes[begin] != '<') return std::nullopt;
  const char first = begin + 1 < bytes.size() ? bytes[begin + 1] : '\0';
  if (first == '/' || first == '!' || first == '?') return std::nullopt;
  std::size_t depth = 0;
  std::size_t at = begin;
  for (;;) {
    const std::string_view rest = bytes.substr(at);
    std::size_t next = kNowhere;
    if (rest.starts_with("<!--")) {
      next = Past(bytes, "-->", at + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      next = Past(bytes, "]]>", at + 9);
    } else if (rest.starts_with("<?")) {
      next = Past(bytes, "?>", at + 2);
    } else if (rest.starts_with("<!")) {
      return std::nullopt;  // a declaration has no place inside an element
    } else if (rest.starts_with("</")) {
      next = TagEnd(bytes, at);
      if (next == kNowhere || depth == 0) return std::nullopt;
      if (--depth == 0) return next;
    } else {
      next = TagEnd(bytes, at);
      if (next == kNowhere) return std::nullopt;
      if (bytes[next - 2] != '/') {
        ++depth;
      } else if (depth == 0) {
        return next;  // the element is one empty-element tag
      }
    }
    if (next == kNowhere) return std::nullopt;
    at = bytes.find('<', next);
    if (at == kNowhere) return std::nullopt;
  }
}

std::optional<std::vector<PatchRange>> PlanPatch(const XmlPart& part,
                                                 const std::vector<pugi::xml_node>& elements) {
  const std::string_view original = part.original;
  if (original.empty()) return std::nullopt;
  std::vector<PatchRange> ranges;
  ranges.reserve(elements.size());
  for (const pugi::xml_node element : elements) {
    if (element.type() != pugi::node_element) return std::nullopt;
    // Where the parse found the name; -1 once the name is no longer the parsed one.
    const std::ptrdiff_t name_at = element.offset_debug();
    if (name_at < 1 || static_cast<std::size_t>(name_at) >= original.size()) return std::nullopt;
    const auto begin = static_cast<std::size_t>(name_at) - 1;
    const std::string_view name = element.name();
    const std::size_t name_end = begin + 1 + name.size();
    if (original[begin] != '<' || original.compare(begin + 1, name.size(), name) != 0 ||
        name_end >= original.size() || !EndsName(original[name_end])) {
      return std::nullopt;
    }
    const std::optional<std::size_t> end = ElementEnd(original, begin);
    if (!end || !ClosesItself(original, begin, *end, name)) return std::nullopt;
    ranges.push_back({begin, *end, element});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const PatchRange& a, const PatchRange& b) { return a.begin < b.begin; });
  // Elements nest or stand apart: a range that starts inside the one before lies in it.
  std::vector<PatchRange> outermost;
  for (const PatchRange& range : ranges) {
    if (!outermost.empty() && range.begin < outermost.back().end) {
      if (range.end > outermost.back().end) return std::nullopt;
      continue;
    }
    outermost.push_back(range);
  }
  return outermost;
}

void WritePatched(const XmlPart& part, const std::vector<PatchRange>& ranges, ByteSink& sink) {
  std::size_t copied = 0;
  for (const PatchRange& range : ranges) {
    sink.Write(part.original.data() + copied, range.begin - copied);
    SerializeNodeRaw(range.element, sink);
    copied = range.end;
  }
  sink.Write(part.original.data() + copied, part.original.size() - copied);
}

}  // namespace engine
