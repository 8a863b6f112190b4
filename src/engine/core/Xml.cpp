#include "engine/core/Xml.h"

#include <cstring>
#include <future>
#include <string>
#include <system_error>

#include "engine/core/UnicodeText.h"
#include "text/Utf8.h"

namespace engine {
namespace {

class StringWriter final : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
};

class SinkWriter final : public pugi::xml_writer {
 public:
  explicit SinkWriter(ByteSink& sink) : sink_(sink) {}
  void write(const void* data, size_t size) override { sink_.Write(data, size); }

 private:
  ByteSink& sink_;
};

void SerializeRawTo(const XmlPart& part, pugi::xml_writer& writer) {
  unsigned flags = pugi::format_raw | pugi::format_no_declaration;
  if (part.bom) flags |= pugi::format_write_bom;
  part.doc.save(writer, "", flags, part.encoding);
}

// Whether a declared prefix can be written in an element's name: a name without a colon
// that starts with a letter or "_" and goes on with letters, digits, ".", "-" and "_" (any
// byte of a non-ASCII character counts as a letter). A reader that is lax about declarations
// may let through `xmlns:6vt=`, but an element written as `<6vt:i4>` reads nowhere.
bool IsPrefixName(std::string_view name) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  if (name.empty() || !letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
  }
  return true;
}

// From this size on, a kept part's encoding is checked on a thread of its own.
constexpr std::size_t kThreadedCheckBytes = 1 << 20;

bool StartsWith(const std::string& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Where escaped text goes: an attribute value (quotes escaped too) or element text.
enum class EscapedIn { kText, kAttribute };

void AppendEscaped(std::string& out, const char* text, EscapedIn where) {
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '"':
        if (where == EscapedIn::kAttribute) {
          out += "&quot;";
        } else {
          out += '"';
        }
        break;
      default:
        out += *p;
    }
  }
}

// Whose attributes AppendAttributes writes: an element's, or the declaration's (whose
// encoding always says UTF-8).
enum class AttributesOf { kElement, kDeclaration };

void AppendAttributes(std::string& out, pugi::xml_node node, AttributesOf owner) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    out += ' ';
    out += attribute.name();
    out += "=\"";
    if (owner == AttributesOf::kDeclaration && std::strcmp(attribute.name(), "encoding") == 0) {
      out += "UTF-8";
    } else {
      AppendEscaped(out, attribute.value(), EscapedIn::kAttribute);
    }
    out += '"';
  }
}

void AppendCdata(std::string& out, std::string_view text) {
  // "]]>" cannot stand inside one section: end the section between "]]" and ">".
  out += "<![CDATA[";
  std::size_t start = 0;
  for (std::size_t end = text.find("]]>"); end != std::string_view::npos;
       end = text.find("]]>", start)) {
    out.append(text.substr(start, end + 2 - start));
    out += "]]><![CDATA[";
    start = end + 2;
  }
  out.append(text.substr(start));
  out += "]]>";
}

// Everything up to an element's children (or the whole node when it has none).
void OpenNode(std::string& out, pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_element:
      out += '<';
      out += node.name();
      AppendAttributes(out, node, AttributesOf::kElement);
      out += node.first_child() ? ">" : "/>";
      break;
    case pugi::node_pcdata:
      AppendEscaped(out, node.value(), EscapedIn::kText);
      break;
    case pugi::node_cdata:
      AppendCdata(out, node.value());
      break;
    case pugi::node_comment:
      out += "<!--";
      out += node.value();
      out += "-->";
      break;
    case pugi::node_pi:
      out += "<?";
      out += node.name();
      if (node.value()[0] != '\0') {
        out += ' ';
        out += node.value();
      }
      out += "?>";
      break;
    case pugi::node_declaration:
      out += "<?";
      out += node.name();
      AppendAttributes(out, node, AttributesOf::kDeclaration);
      out += "?>";
      break;
    default:
      break;  // a doctype never gets this far; documents have no other kinds
  }
}

void CloseElement(std::string& out, pugi::xml_node node) {
  out += "</";
  out += node.name();
  out += '>';
}

}  // namespace

tl::expected<std::unique_ptr<XmlPart>, XmlParseError> ParseXml(std::string bytes,
                                                               KeepOriginal keep) {
  auto part = std::make_unique<XmlPart>();
  // pugixml drops what it cannot decode; a part that is not well-formed text is refused
  // before anyone could read it (and write it back) without that.
  if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
    const bool big_endian = bytes[0] == '\xFE';
    part->encoding = big_endian ? pugi::encoding_utf16_be : pugi::encoding_utf16_le;
    part->bom = true;
    if (!IsValidUtf16(bytes, big_endian ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian)) {
      return tl::unexpected(
          XmlParseError{XmlProblem::kInvalidEncoding, "текст не в кодировке UTF-16"});
    }
  } else {
    part->encoding = pugi::encoding_utf8;
    part->bom = StartsWith(bytes, "\xEF\xBB\xBF");
  }
  const bool utf8 = part->encoding == pugi::encoding_utf8;
  if (utf8 && keep == KeepOriginal::kYes) part->original = bytes;
  part->buffer = std::move(bytes);
  // The check of the encoding reads the copy while the parse takes the buffer apart: pugixml
  // reads UTF-8 bytes as they are, so a part the check refuses is only parsed for nothing.
  std::future<bool> valid_copy;
  if (utf8 && part->original.size() >= kThreadedCheckBytes) {
    try {
      valid_copy = std::async(std::launch::async,
                              [&original = part->original] { return text::IsValidUtf8(original); });
    } catch (const std::system_error&) {
      // No thread to be had: the check runs here, before the parse.
    }
  }
  if (utf8 && !valid_copy.valid() && !text::IsValidUtf8(part->buffer)) {
    return tl::unexpected(
        XmlParseError{XmlProblem::kInvalidEncoding, "текст не в кодировке UTF-8"});
  }
  const pugi::xml_parse_result result = part->doc.load_buffer_inplace(
      part->buffer.data(), part->buffer.size(), kXmlParseOptions, part->encoding);
  if (valid_copy.valid() && !valid_copy.get()) {
    return tl::unexpected(
        XmlParseError{XmlProblem::kInvalidEncoding, "текст не в кодировке UTF-8"});
  }
  if (result.status == pugi::status_out_of_memory) {
    return tl::unexpected(XmlParseError{XmlProblem::kOutOfMemory, "недостаточно памяти"});
  }
  if (!result) {
    return tl::unexpected(XmlParseError{
        XmlProblem::kNotWellFormed, std::string("разметка XML нарушена (") + result.description() +
                                        ", смещение " + std::to_string(result.offset) + ")"});
  }
  for (pugi::xml_node child : part->doc.children()) {
    if (child.type() == pugi::node_doctype) {
      return tl::unexpected(
          XmlParseError{XmlProblem::kDoctype, "объявление DOCTYPE недопустимо в документе Word"});
    }
  }
  return part;
}

void SerializeRaw(const XmlPart& part, ByteSink& sink) {
  SinkWriter writer(sink);
  SerializeRawTo(part, writer);
}

void SerializeNodeRaw(pugi::xml_node node, ByteSink& sink) {
  SinkWriter writer(sink);
  node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
}

std::string SerializeRaw(const XmlPart& part) {
  std::string out;
  out.reserve(part.buffer.size() + part.buffer.size() / 16);
  StringWriter writer(out);
  SerializeRawTo(part, writer);
  return out;
}

void AppendStandaloneDeclaration(pugi::xml_document& document) {
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  declaration.append_attribute("standalone") = "yes";
}

std::string SerializeWithCharacterReferences(const pugi::xml_document& document) {
  std::string out;
  pugi::xml_node node = document.first_child();
  while (node) {
    OpenNode(out, node);
    if (node.type() == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    // Climb until a node with a next sibling, closing the elements left behind.
    while (node && !node.next_sibling()) {
      node = node.parent();
      if (!node || node.type() == pugi::node_document) {
        node = pugi::xml_node();
        break;
      }
      CloseElement(out, node);
    }
    if (node) node = node.next_sibling();
  }
  return out;
}

std::string_view LocalName(const char* qualified_name) {
  const char* colon = std::strchr(qualified_name, ':');
  return colon == nullptr ? std::string_view(qualified_name) : std::string_view(colon + 1);
}

std::string_view PrefixOf(const char* qualified_name) {
  const char* colon = std::strchr(qualified_name, ':');
  if (colon == nullptr) return {};
  return std::string_view(qualified_name, static_cast<std::size_t>(colon - qualified_name));
}

std::string_view LookupNamespace(pugi::xml_node element, std::string_view prefix) {
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element;
       node = node.parent()) {
    if (pugi::xml_attribute declared = node.attribute(attribute.c_str())) return declared.value();
  }
  return {};
}

std::string_view NamespaceOf(pugi::xml_node element) {
  return LookupNamespace(element, PrefixOf(element.name()));
}

bool FindPrefix(pugi::xml_node element, std::string_view uri, std::string& prefix) {
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element;
       node = node.parent()) {
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view name = attribute.name();
      if (attribute.value() != uri) continue;
      std::string candidate;
      if (name == "xmlns") {
        candidate = "";
      } else if (name.substr(0, 6) == "xmlns:" && IsPrefixName(name.substr(6))) {
        candidate = std::string(name.substr(6));
      } else {
        continue;
      }
      // The binding must not be shadowed below where it was declared.
      if (LookupNamespace(element, candidate) == uri) {
        prefix = std::move(candidate);
        return true;
      }
    }
  }
  return false;
}

pugi::xml_attribute AttributeNs(pugi::xml_node element, std::string_view local,
                                std::string_view uri) {
  for (pugi::xml_attribute attribute : element.attributes()) {
    if (LocalName(attribute) != local) continue;
    const std::string_view prefix = PrefixOf(attribute.name());
    if (prefix == "xmlns") continue;
    if (uri.empty() ? prefix.empty()
                    : (!prefix.empty() && LookupNamespace(element, prefix) == uri)) {
      return attribute;
    }
  }
  return {};
}

}  // namespace engine
