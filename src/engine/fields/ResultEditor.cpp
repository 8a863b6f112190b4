#include "engine/fields/ResultEditor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/RemoveNode.h"

namespace engine {
namespace {

// Markers that pair with another element elsewhere (a bookmark's end, a comment's text):
// they survive when the result around them is replaced.
constexpr const char* kRangeMarkers[] = {"bookmarkStart",
                                         "bookmarkEnd",
                                         "commentRangeStart",
                                         "commentRangeEnd",
                                         "permStart",
                                         "permEnd",
                                         "moveFromRangeStart",
                                         "moveFromRangeEnd",
                                         "moveToRangeStart",
                                         "moveToRangeEnd",
                                         "customXmlInsRangeStart",
                                         "customXmlInsRangeEnd",
                                         "customXmlDelRangeStart",
                                         "customXmlDelRangeEnd",
                                         "customXmlMoveFromRangeStart",
                                         "customXmlMoveFromRangeEnd",
                                         "customXmlMoveToRangeStart",
                                         "customXmlMoveToRangeEnd"};

// Run children that anchor a comment, footnote or endnote: their run survives whole.
constexpr const char* kReferences[] = {"commentReference", "footnoteReference", "endnoteReference"};

// Elements that hold paragraphs rather than text: when a result cannot be merged into one
// paragraph, these stay and only their text goes.
constexpr const char* kBlockContainers[] = {"p",   "tbl",        "tr",       "tc",
                                            "sdt", "sdtContent", "customXml"};

// Run children that show text.
constexpr const char* kTextLike[] = {"t", "tab", "br", "cr", "sym", "noBreakHyphen", "softHyphen"};

template <std::size_t N>
bool OneOf(const char* local, const char* const (&names)[N]) {
  if (local == nullptr) return false;
  return std::any_of(std::begin(names), std::end(names),
                     [local](const char* name) { return std::strcmp(local, name) == 0; });
}

bool IsBlankText(pugi::xml_node node) {
  if (node.type() != pugi::node_pcdata) return false;
  for (const char* c = node.value(); *c != '\0'; ++c) {
    if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
  }
  return true;
}

bool SameAttributes(pugi::xml_node a, pugi::xml_node b) {
  pugi::xml_attribute x = a.first_attribute();
  pugi::xml_attribute y = b.first_attribute();
  for (; x && y; x = x.next_attribute(), y = y.next_attribute()) {
    if (std::strcmp(x.name(), y.name()) != 0 || std::strcmp(x.value(), y.value()) != 0) {
      return false;
    }
  }
  return !x && !y;
}

// True when two subtrees are the same markup (names, attributes and text, in order), children
// for which skipped holds left out on both sides; two empty nodes are the same.
template <typename Skipped>
bool SameMarkup(pugi::xml_node a, pugi::xml_node b, const Skipped& skipped) {
  if (!a || !b) return !a && !b;
  auto next_kept = [&skipped](pugi::xml_node node) {
    while (node && skipped(node)) node = node.next_sibling();
    return node;
  };
  std::vector<std::pair<pugi::xml_node, pugi::xml_node>> pending{{a, b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x.type() != y.type() || std::strcmp(x.name(), y.name()) != 0 ||
        std::strcmp(x.value(), y.value()) != 0 || !SameAttributes(x, y)) {
      return false;
    }
    pugi::xml_node i = next_kept(x.first_child());
    pugi::xml_node j = next_kept(y.first_child());
    for (; i && j; i = next_kept(i.next_sibling()), j = next_kept(j.next_sibling())) {
      pending.emplace_back(i, j);
    }
    if (i || j) return false;
  }
  return true;
}

// The next node after node in document order (children first), or an empty node.
pugi::xml_node Next(pugi::xml_node node) {
  if (node.first_child()) return node.first_child();
  while (node && !node.next_sibling()) node = node.parent();
  return node ? node.next_sibling() : node;
}

// The next node after node and its children in document order, or an empty node.
pugi::xml_node NextOutside(pugi::xml_node node) {
  while (node && !node.next_sibling()) node = node.parent();
  return node ? node.next_sibling() : node;
}

std::vector<pugi::xml_node> RootFirstChain(pugi::xml_node node) {
  std::vector<pugi::xml_node> chain;
  for (; node; node = node.parent()) chain.push_back(node);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The index of the first ancestor that two root-first chains do not share.
std::size_t FirstDifference(const std::vector<pugi::xml_node>& first,
                            const std::vector<pugi::xml_node>& second) {
  std::size_t index = 0;
  while (index < first.size() && index < second.size() && first[index] == second[index]) ++index;
  return index;
}

// The ancestors of a result's separate and end runs, each root first, and where they part:
// the index of the first ancestor the two do not share.
struct PartingChains {
  std::vector<pugi::xml_node> separate;
  std::vector<pugi::xml_node> end;
  std::size_t parting = 0;
};

PartingChains ChainsOf(pugi::xml_node separate_run, pugi::xml_node end_run) {
  PartingChains chains{RootFirstChain(separate_run), RootFirstChain(end_run), 0};
  chains.parting = FirstDifference(chains.separate, chains.end);
  return chains;
}

bool NeedsPreserve(const std::string& text) {
  return text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string::npos;
}

}  // namespace

ResultEditor::ResultEditor(const WmlNames& names, std::function<void(pugi::xml_node)> on_removed)
    : names_(names), on_removed_(std::move(on_removed)) {}

bool ResultEditor::IsRangeMarker(pugi::xml_node node) const {
  const char* local = names_.Local(node);
  if (OneOf(local, kRangeMarkers)) return true;
  if (local == nullptr || std::strcmp(local, "r") != 0) return false;
  for (pugi::xml_node child : node.children()) {
    if (OneOf(names_.Local(child), kReferences)) return true;
  }
  return false;
}

bool ResultEditor::IsProperties(pugi::xml_node node) const {
  return IsPropertiesName(names_.Local(node));
}

bool ResultEditor::IsBlockContainer(pugi::xml_node node) const {
  return OneOf(names_.Local(node), kBlockContainers);
}

bool ResultEditor::IsResultRun(pugi::xml_node run) const {
  bool has_content = false;
  for (pugi::xml_node child : run.children()) {
    const char* local = names_.Local(child);
    if (OneOf(local, kTextLike)) return true;
    if (child.type() == pugi::node_element && !(local && std::strcmp(local, "rPr") == 0)) {
      has_content = true;
    }
  }
  return !has_content;
}

bool ResultEditor::IsFieldStart(pugi::xml_node node) const {
  if (names_.Is(node, "fldSimple")) return true;
  if (!names_.Is(node, "fldChar")) return false;
  return std::strcmp(node.attribute(q_fld_char_type_.c_str()).value(), "begin") == 0;
}

pugi::xml_node ResultEditor::Child(pugi::xml_node node, const char* local) const {
  for (pugi::xml_node child : node.children()) {
    if (names_.Is(child, local)) return child;
  }
  return {};
}

pugi::xml_node ResultEditor::Ancestor(pugi::xml_node node, const char* local) const {
  for (node = node.parent(); node; node = node.parent()) {
    if (names_.Is(node, local)) return node;
  }
  return {};
}

bool ResultEditor::HasContentAfter(pugi::xml_node child) const {
  for (pugi::xml_node sibling = child.next_sibling(); sibling; sibling = sibling.next_sibling()) {
    if (!IsBlankText(sibling) && !names_.Is(sibling, "rPr")) return true;
  }
  return false;
}

bool ResultEditor::HasContentBefore(pugi::xml_node child) const {
  for (pugi::xml_node sibling = child.parent().first_child(); sibling != child;
       sibling = sibling.next_sibling()) {
    if (!IsBlankText(sibling) && !names_.Is(sibling, "rPr")) return true;
  }
  return false;
}

bool ResultEditor::IsFieldMarkup(pugi::xml_node node) const {
  static constexpr const char* kFieldMarkup[] = {"fldChar", "instrText", "delInstrText",
                                                 "fldSimple"};
  return OneOf(names_.Local(node), kFieldMarkup);
}

void ResultEditor::AppendRunProperties(pugi::xml_node run, pugi::xml_node properties) {
  if (!properties) return;
  const pugi::xml_node copy = run.append_copy(properties);
  // Run properties hold no fields; one that a broken file put there stays in the run it came
  // from, and is not multiplied into every run made beside it.
  std::vector<pugi::xml_node> fields;
  std::vector<pugi::xml_node> pending{copy};
  while (!pending.empty()) {
    const pugi::xml_node node = pending.back();
    pending.pop_back();
    for (pugi::xml_node child : node.children()) {
      (IsFieldMarkup(child) ? fields : pending).push_back(child);
    }
  }
  for (pugi::xml_node field : fields) RemoveNode(field);
}

pugi::xml_node ResultEditor::NewRunBeside(pugi::xml_node run, Side side) {
  pugi::xml_node parent = run.parent();
  pugi::xml_node made = side == Side::kAfter ? parent.insert_child_after(pugi::node_element, run)
                                             : parent.insert_child_before(pugi::node_element, run);
  made.set_name(q_r_.c_str());
  AppendRunProperties(made, Child(run, "rPr"));
  return made;
}

void ResultEditor::SplitRunAfter(pugi::xml_node child) {
  pugi::xml_node tail = NewRunBeside(child.parent(), Side::kAfter);
  for (pugi::xml_node sibling = child.next_sibling(); sibling;) {
    pugi::xml_node next = sibling.next_sibling();
    tail.append_move(sibling);
    sibling = next;
  }
}

void ResultEditor::SplitRunBefore(pugi::xml_node child) {
  pugi::xml_node run = child.parent();
  pugi::xml_node head = NewRunBeside(run, Side::kBefore);
  for (pugi::xml_node sibling = run.first_child(); sibling != child;) {
    pugi::xml_node next = sibling.next_sibling();
    if (!names_.Is(sibling, "rPr")) head.append_move(sibling);
    sibling = next;
  }
}

pugi::xml_node ResultEditor::FirstResultRun(pugi::xml_node separate, pugi::xml_node end) const {
  for (pugi::xml_node sibling = separate.next_sibling(); sibling;
       sibling = sibling.next_sibling()) {
    if (OneOf(names_.Local(sibling), kTextLike)) return separate.parent();
  }
  for (pugi::xml_node node = Next(separate); node && node != end; node = Next(node)) {
    if (names_.Is(node, "r") && IsResultRun(node)) return node;
  }
  return {};
}

bool ResultEditor::RunShows(pugi::xml_node run, std::string_view text,
                            pugi::xml_node properties) const {
  std::string shown;
  for (pugi::xml_node child : run.children()) {
    if (child.type() != pugi::node_element) {
      if (!IsBlankText(child)) return false;
      continue;
    }
    const char* local = names_.Local(child);
    if (local == nullptr) return false;
    if (std::strcmp(local, "rPr") == 0 || std::strcmp(local, "lastRenderedPageBreak") == 0) {
      continue;
    }
    if (std::strcmp(local, "t") == 0) {
      shown += TextOf(child);
    } else if (std::strcmp(local, "tab") == 0) {
      shown += '\t';
    } else if (std::strcmp(local, "cr") == 0) {
      shown += '\n';
    } else if (std::strcmp(local, "br") == 0) {
      const std::string_view type = child.attribute(q_type_.c_str()).value();
      if (!type.empty() && type != "textWrapping") return false;
      shown += '\n';
    } else {
      return false;
    }
  }
  return shown == text && SameMarkup(Child(run, "rPr"), properties,
                                     [this](pugi::xml_node node) { return IsFieldMarkup(node); });
}

bool ResultEditor::SiblingsShow(pugi::xml_node first, pugi::xml_node stop, std::string_view text,
                                pugi::xml_node properties) const {
  pugi::xml_node run;
  for (pugi::xml_node node = first; node && node != stop; node = node.next_sibling()) {
    // Text outside runs, comments and processing instructions show nothing, and a new
    // result would keep them where they are.
    if (node.type() != pugi::node_element) continue;
    if (IsRangeMarker(node) || names_.Is(node, "proofErr") || names_.Is(node, "fldData")) {
      continue;
    }
    if (run || !names_.Is(node, "r")) return false;
    run = node;
  }
  if (!run) return text.empty();
  return RunShows(run, text, properties);
}

bool ResultEditor::RangeShows(pugi::xml_node separate_run, pugi::xml_node end_run,
                              std::string_view text, pugi::xml_node properties,
                              bool across_paragraphs) const {
  const std::vector<pugi::xml_node> end_ancestors = RootFirstChain(end_run);
  auto encloses_end = [&](pugi::xml_node node) {
    return std::find(end_ancestors.begin(), end_ancestors.end(), node) != end_ancestors.end();
  };
  pugi::xml_node run;
  for (pugi::xml_node node = NextOutside(separate_run); node && node != end_run;) {
    bool descend = false;
    if (node.type() != pugi::node_element) {
      // shows nothing, and stays where it is when the result is replaced
    } else if (IsProperties(node) || IsRangeMarker(node) || names_.Is(node, "proofErr")) {
      // kept, or free to go
    } else if (names_.Is(node, "r")) {
      if (run) return false;
      run = node;
    } else if (encloses_end(node) || (across_paragraphs && IsBlockContainer(node))) {
      descend = true;
    } else {
      return false;
    }
    node = descend && node.first_child() ? node.first_child() : NextOutside(node);
  }
  if (!run) return text.empty();
  return RunShows(run, text, properties);
}

pugi::xml_node ResultEditor::InsertRun(pugi::xml_node parent, pugi::xml_node after,
                                       std::string_view text, pugi::xml_node properties) {
  if (text.empty() && !properties) return after;
  pugi::xml_node run = after ? parent.insert_child_after(pugi::node_element, after)
                             : parent.prepend_child(pugi::node_element);
  run.set_name(q_r_.c_str());
  AppendRunProperties(run, properties);
  std::string segment;
  auto flush = [&] {
    if (segment.empty()) return;
    pugi::xml_node t = run.append_child(q_t_.c_str());
    if (NeedsPreserve(segment)) t.append_attribute("xml:space").set_value("preserve");
    t.append_child(pugi::node_pcdata).set_value(segment.c_str());
    segment.clear();
  };
  for (char c : text) {
    if (c == '\t' || c == '\n') {
      flush();
      run.append_child(c == '\t' ? q_tab_.c_str() : q_br_.c_str());
    } else {
      segment += c;
    }
  }
  flush();
  return run;
}

void ResultEditor::Remove(pugi::xml_node node, pugi::xml_node salvage_parent,
                          pugi::xml_node salvage_before) {
  std::vector<pugi::xml_node> kept;
  if (IsFieldStart(node) || names_.Is(node, "p")) on_removed_(node);
  for (pugi::xml_node inner = node.first_child(); inner;) {
    bool descend = true;
    if (IsRangeMarker(inner)) {
      kept.push_back(inner);
      descend = false;
    } else if (IsFieldStart(inner) || names_.Is(inner, "p")) {
      on_removed_(inner);
    }
    if (descend && inner.first_child()) {
      inner = inner.first_child();
      continue;
    }
    while (inner != node && !inner.next_sibling()) inner = inner.parent();
    inner = inner == node ? pugi::xml_node() : inner.next_sibling();
  }
  for (pugi::xml_node marker : kept) {
    if (salvage_before) {
      salvage_parent.insert_move_before(marker, salvage_before);
    } else {
      salvage_parent.append_move(marker);
    }
  }
  RemoveNode(node);
}

void ResultEditor::Clear(pugi::xml_node container) {
  std::vector<pugi::xml_node> pending{container};
  while (!pending.empty()) {
    pugi::xml_node current = pending.back();
    pending.pop_back();
    for (pugi::xml_node child = current.first_child(); child;) {
      pugi::xml_node next = child.next_sibling();
      if (child.type() == pugi::node_element && !IsProperties(child) && !IsRangeMarker(child)) {
        if (IsBlockContainer(child)) {
          pending.push_back(child);
        } else {
          Remove(child, current, child);
        }
      }
      child = next;
    }
  }
}

pugi::xml_node ResultEditor::SectionOf(pugi::xml_node paragraph) const {
  return Child(Child(paragraph, "pPr"), "sectPr");
}

void ResultEditor::MoveSection(pugi::xml_node section, pugi::xml_node paragraph) {
  pugi::xml_node properties = Child(paragraph, "pPr");
  if (!properties) {
    properties = paragraph.prepend_child(pugi::node_element);
    properties.set_name(q_ppr_.c_str());
  }
  if (pugi::xml_node change = Child(properties, "pPrChange")) {
    properties.insert_move_before(section, change);
  } else {
    properties.append_move(section);
  }
}

bool ResultEditor::CanMerge(pugi::xml_node first, pugi::xml_node last,
                            pugi::xml_node& carried_section) const {
  if (!first || !last || first.parent() != last.parent()) return false;
  // Merging must not lose a section break: at most one may be carried into the first
  // paragraph, and only when that one has none of its own.
  int sections = 0;
  for (pugi::xml_node node = first.next_sibling(); node; node = node.next_sibling()) {
    if (pugi::xml_node section = names_.Is(node, "p") ? SectionOf(node) : pugi::xml_node()) {
      ++sections;
      carried_section = section;
    }
    if (node == last) break;
  }
  if (sections > 1 || (sections == 1 && SectionOf(first))) {
    carried_section = {};
    return false;
  }
  return true;
}

bool ResultEditor::RefusesResult(pugi::xml_node separate, pugi::xml_node end) const {
  return !BoundsAResult(separate.parent(), end.parent());
}

bool ResultEditor::BoundsAResult(pugi::xml_node separate_run, pugi::xml_node end_run) const {
  if (!names_.Is(separate_run, "r") || !names_.Is(end_run, "r")) return false;
  if (separate_run == end_run) return true;
  // A run cannot hold another run's content, except through a text box: refuse a result
  // whose separate and end sit one inside the other, or one that a separate or end inside
  // some run's content bounds (markup smuggled into an instruction, say): the way from
  // where their ancestors part to either of them passes through another run.
  const PartingChains chains = ChainsOf(separate_run, end_run);
  const std::size_t parting = chains.parting;
  if (parting == 0 || parting >= chains.separate.size() || parting >= chains.end.size()) {
    return false;
  }
  const auto through_a_run = [&](const std::vector<pugi::xml_node>& chain) {
    for (std::size_t depth = parting; depth + 1 < chain.size(); ++depth) {
      if (names_.Is(chain[depth], "r")) return true;
    }
    return false;
  };
  return !through_a_run(chains.separate) && !through_a_run(chains.end);
}

ResultEditor::ResultSpan ResultEditor::SpanOf(pugi::xml_node separate_run,
                                              pugi::xml_node end_run) const {
  // A result over several paragraphs that share a parent is merged into the first one: the
  // paragraphs between go, and what follows the end in the last paragraph joins the first.
  // Any other shape over several paragraphs (out of a table cell, say) keeps its paragraphs.
  ResultSpan span;
  span.first_paragraph = Ancestor(separate_run, "p");
  span.last_paragraph = Ancestor(end_run, "p");
  span.across_paragraphs = span.first_paragraph != span.last_paragraph;
  span.merge = span.across_paragraphs &&
               CanMerge(span.first_paragraph, span.last_paragraph, span.carried_section);
  return span;
}

std::vector<ResultEditor::OldResultNode> ResultEditor::OldResult(pugi::xml_node separate_run,
                                                                 pugi::xml_node end_run,
                                                                 const ResultSpan& span) const {
  const PartingChains chains = ChainsOf(separate_run, end_run);
  const std::size_t parting = chains.parting;
  std::vector<OldResultNode> nodes;
  // What follows the separate run inside each of its ancestors below the parting one.
  for (std::size_t depth = chains.separate.size() - 1; depth > parting; --depth) {
    for (pugi::xml_node sibling = chains.separate[depth].next_sibling(); sibling;
         sibling = sibling.next_sibling()) {
      if (!IsProperties(sibling)) nodes.push_back({sibling, Between::kNone});
    }
  }
  // What stands between the two chains where they part: the paragraphs a merge removes.
  for (pugi::xml_node sibling = chains.separate[parting].next_sibling();
       sibling && sibling != chains.end[parting]; sibling = sibling.next_sibling()) {
    nodes.push_back({sibling, span.merge ? Between::kMergedParagraphs : Between::kNone});
  }
  // What precedes the end run inside each of its ancestors below the parting one.
  for (std::size_t depth = parting + 1; depth < chains.end.size(); ++depth) {
    for (pugi::xml_node sibling = chains.end[depth - 1].first_child();
         sibling && sibling != chains.end[depth]; sibling = sibling.next_sibling()) {
      if (!IsProperties(sibling)) nodes.push_back({sibling, Between::kNone});
    }
  }
  return nodes;
}

pugi::xml_node ResultEditor::NewResultPlace(pugi::xml_node separate_run,
                                            pugi::xml_node end_run) const {
  // Where the old result began: after the separate and after any bookmark starts that opened
  // the old result, so that they still enclose the new one.
  pugi::xml_node after = separate_run;
  for (pugi::xml_node sibling = separate_run.next_sibling();
       sibling && sibling != end_run &&
       (sibling.type() != pugi::node_element || IsRangeMarker(sibling));
       sibling = sibling.next_sibling()) {
    after = sibling;
  }
  return after;
}

void ResultEditor::RemoveOldResult(const std::vector<OldResultNode>& old_result,
                                   const ResultSpan& span) {
  for (const OldResultNode& item : old_result) {
    const pugi::xml_node node = item.node;
    if (node.type() != pugi::node_element || IsRangeMarker(node)) continue;
    if (span.across_paragraphs && !span.merge && IsBlockContainer(node)) {
      Clear(node);
    } else if (item.between == Between::kMergedParagraphs) {
      Remove(node, span.first_paragraph, pugi::xml_node());
    } else {
      Remove(node, node.parent(), node);
    }
  }
}

void ResultEditor::JoinParagraphs(pugi::xml_node first, pugi::xml_node last) {
  for (pugi::xml_node child = last.first_child(); child;) {
    pugi::xml_node next = child.next_sibling();
    if (!names_.Is(child, "pPr")) first.append_move(child);
    child = next;
  }
  RemoveNode(last);
}

EditOutcome ResultEditor::ReplaceComplex(pugi::xml_node separate, pugi::xml_node end,
                                         std::string_view text, pugi::xml_node code_run_properties,
                                         ResultFormatting formatting) {
  if (!BoundsAResult(separate.parent(), end.parent())) return EditOutcome::kRefused;
  const ResultSpan span = SpanOf(separate.parent(), end.parent());

  const pugi::xml_node source = formatting == ResultFormatting::kFirstResultRun
                                    ? FirstResultRun(separate, end)
                                    : pugi::xml_node();
  const pugi::xml_node properties = source ? Child(source, "rPr") : code_run_properties;
  if (!span.merge && !HasContentAfter(separate) && !HasContentBefore(end) &&
      RangeShows(separate.parent(), end.parent(), text, properties, span.across_paragraphs)) {
    return EditOutcome::kUnchanged;
  }

  // The separate becomes the last thing of its run and the end the first of its run, so that
  // the old result is made of whole nodes between the two runs.
  if (HasContentAfter(separate)) SplitRunAfter(separate);
  if (HasContentBefore(end)) SplitRunBefore(end);
  const pugi::xml_node separate_run = separate.parent();
  const pugi::xml_node end_run = end.parent();

  const std::vector<OldResultNode> old_result = OldResult(separate_run, end_run, span);
  InsertRun(separate_run.parent(), NewResultPlace(separate_run, end_run), text, properties);
  if (span.carried_section) MoveSection(span.carried_section, span.first_paragraph);
  RemoveOldResult(old_result, span);
  if (span.merge) JoinParagraphs(span.first_paragraph, span.last_paragraph);
  return EditOutcome::kChanged;
}

pugi::xml_node ResultEditor::AddResult(pugi::xml_node end, std::string_view text,
                                       pugi::xml_node code_run_properties) {
  if (!names_.Is(end.parent(), "r")) return {};
  if (HasContentBefore(end)) SplitRunBefore(end);
  const pugi::xml_node end_run = end.parent();
  pugi::xml_node separate_run = end_run.parent().insert_child_before(pugi::node_element, end_run);
  separate_run.set_name(q_r_.c_str());
  AppendRunProperties(separate_run, code_run_properties);
  pugi::xml_node separate = separate_run.append_child(q_fld_char_.c_str());
  separate.append_attribute(q_fld_char_type_.c_str()).set_value("separate");
  InsertRun(end_run.parent(), separate_run, text, code_run_properties);
  return separate;
}

EditOutcome ResultEditor::ReplaceSimple(pugi::xml_node field, std::string_view text) {
  const pugi::xml_node source = field.find_node(
      [this](pugi::xml_node node) { return names_.Is(node, "r") && IsResultRun(node); });
  const pugi::xml_node properties = Child(source, "rPr");
  if (SiblingsShow(field.first_child(), pugi::xml_node(), text, properties)) {
    return EditOutcome::kUnchanged;
  }
  pugi::xml_node after;
  std::vector<pugi::xml_node> old_result;
  for (pugi::xml_node child : field.children()) {
    const bool stays =
        child.type() != pugi::node_element || IsRangeMarker(child) || names_.Is(child, "fldData");
    if (!stays) {
      old_result.push_back(child);
    } else if (old_result.empty()) {
      after = child;
    }
  }
  InsertRun(field, after, text, properties);
  for (pugi::xml_node node : old_result) Remove(node, field, node);
  return EditOutcome::kChanged;
}

}  // namespace engine
