#include "engine/fields/StoryFields.h"

#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/fields/FieldInstruction.h"
#include "engine/fields/FieldText.h"
#include "engine/fields/ResultEditor.h"
#include "engine/fields/WmlNames.h"
#include "text/Utf8.h"

namespace engine {

struct StoryFields::Field {
  enum class Form { kSimple, kComplex };
  // A piece of the instruction: text of its own, or the result of a field nested in it.
  struct Piece {
    std::string text;
    int nested = -1;
  };

  Form form = Form::kComplex;
  pugi::xml_node start;         // the begin w:fldChar, or the w:fldSimple
  pugi::xml_node separate;      // complex: the separate w:fldChar; empty when there is none
  pugi::xml_node end;           // complex: the end w:fldChar; empty when the field never ends
  pugi::xml_node code_run;      // complex: the run that holds the instruction's first character
  std::vector<Piece> code;      // the instruction, in order
  std::vector<int> nested;      // the fields nested directly in the instruction
  bool nested_in_code = false;  // this field stands in another one's instruction
  std::string shown;            // then: the text of its result, as that instruction reads it
  bool fresh = false;           // refreshed before the field that holds it, not yet on its own
  bool locked = false;          // w:fldLock, or inside a tracked deletion
  bool deleted = false;         // inside a tracked deletion
  bool in_text_box = false;     // inside w:txbxContent
  pugi::xml_node branch;        // the innermost mc:Choice or mc:Fallback around it, if any
  bool gone = false;            // removed with the old result of an enclosing field
};

namespace {

bool IsOn(pugi::xml_attribute attribute) {
  const std::string_view value = attribute.value();
  return value == "1" || value == "true" || value == "on";
}

bool HasNonBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

// What node adds to the text a result shows, as the refresh writes and compares it.
void AppendShown(const WmlNames& names, pugi::xml_node node, std::string& text) {
  const char* local = names.Local(node);
  if (local == nullptr) return;
  if (std::strcmp(local, "t") == 0) {
    text += TextOf(node);
  } else if (std::strcmp(local, "tab") == 0) {
    text += '\t';
  } else if (std::strcmp(local, "cr") == 0) {
    text += '\n';
  } else if (std::strcmp(local, "br") == 0) {
    const std::string_view type = node.attribute(names.Qualified("type").c_str()).value();
    if (type.empty() || type == "textWrapping") text += '\n';
  } else if (std::strcmp(local, "noBreakHyphen") == 0) {
    text += "\u2011";
  } else if (std::strcmp(local, "softHyphen") == 0) {
    text += "\u00AD";
  }
}

// text cut to kListedResultBytes at a character boundary, with "…" when it was longer.
std::string Shortened(std::string_view text) {
  if (text.size() <= kListedResultBytes) return std::string(text);
  const std::size_t size = text::CharacterStartAtOrBefore(text, kListedResultBytes);
  return std::string(text.substr(0, size)) + "…";
}

bool IsFallback(pugi::xml_node branch) {
  const std::string_view name = branch.name();
  const std::string_view local =
      name.substr(name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1);
  return local == "Fallback";
}

}  // namespace

// One walk over the story in document order. Open fields sit on a stack; text boxes, the
// branches of mc:AlternateContent, footnotes, endnotes and comments are walls on it, so a
// complex field never begins on one side of a wall and ends on the other (nor of a simple
// field's result).
//
// The walk is pugixml's own traversal, which is several times faster than stepping through
// the tree node by node from outside; it reports no element ends, so the elements whose end
// matters are kept with their depth and closed when the walk comes back above them.
class StoryFields::Scanner : public pugi::xml_tree_walker {
 public:
  Scanner(StoryFields& fields, const WmlNames& names)
      : fields_(fields),
        names_(names),
        fld_char_type_(names.Qualified("fldCharType")),
        fld_lock_(names.Qualified("fldLock")),
        instr_(names.Qualified("instr")) {}

  bool for_each(pugi::xml_node& node) override {
    if (!scopes_.empty()) CloseScopesFrom(depth());
    const char* name = node.name();
    const char* local = names_.LocalName(name);
    if (local == nullptr) {
      if (*name != '\0' && names_.IsAlternativeName(name)) {
        Open(Scope::kWall, -1, Scope::kBranch);
        branches_.push_back(node);
      }
      return true;
    }
    // Properties hold no field (rPr, pPr, sectPr…): field characters in markup smuggled into
    // them pair with nothing outside. A refresh keeps properties where it replaces a result,
    // so a field begun in them would lose its end with the old result, or the result would
    // be copied into itself.
    if (IsPropertiesName(local)) {
      Open(Scope::kWall, -1);
      return true;
    }
    switch (local[0]) {
      case 'f':
        if (std::strcmp(local, "fldChar") == 0) OnFieldChar(node);
        if (std::strcmp(local, "fldSimple") == 0) OnSimpleField(node);
        if (std::strcmp(local, "footnote") == 0) Open(Scope::kWall, -1);
        break;
      case 'i':
        if (std::strcmp(local, "instrText") == 0) OnInstructionText(node);
        break;
      case 'd':
        if (std::strcmp(local, "delInstrText") == 0) OnInstructionText(node);
        if (std::strcmp(local, "del") == 0) Open(Scope::kDeletion, -1);
        break;
      case 'm':
        if (std::strcmp(local, "moveFrom") == 0) Open(Scope::kDeletion, -1);
        break;
      case 't':
        if (local[1] == '\0') OnResultText(node);
        if (std::strcmp(local, "txbxContent") == 0) {
          Open(Scope::kWall, -1, Scope::kTextBox);
          ++text_boxes_;
        }
        break;
      case 'e':
        if (std::strcmp(local, "endnote") == 0) Open(Scope::kWall, -1);
        break;
      case 'c':
        if (std::strcmp(local, "comment") == 0) Open(Scope::kWall, -1);
        break;
      default:
        break;
    }
    return true;
  }

  bool end(pugi::xml_node&) override {
    CloseScopesFrom(0);
    stack_.clear();
    branches_.clear();
    text_boxes_ = 0;
    return true;
  }

 private:
  static constexpr int kWall = -1;

  // A field open on the stack, or a wall.
  struct OpenField {
    int field = kWall;
    bool in_result = false;
  };
  // An element whose end matters, at the depth where the walk found it.
  struct Scope {
    enum Kind { kWall, kSimpleField, kDeletion };
    // What else the element is, for the listing: a branch of mc:AlternateContent, a text box.
    enum Mark { kPlain, kBranch, kTextBox };
    Kind kind;
    int depth;
    int field;  // kSimpleField: the field's index
    Mark mark = kPlain;
  };

  Field& At(int index) { return fields_.fields_[static_cast<std::size_t>(index)]; }

  int Add(Field field) {
    const int index = static_cast<int>(fields_.fields_.size());
    // A field that begins inside another one's instruction gives that one its result.
    if (Field* holder = OpenCode()) {
      holder->nested.push_back(index);
      holder->code.push_back({std::string(), index});
      field.nested_in_code = true;
    }
    field.in_text_box = text_boxes_ > 0;
    if (!branches_.empty()) field.branch = branches_.back();
    fields_.index_by_start_.emplace(field.start.internal_object(), index);
    fields_.fields_.push_back(std::move(field));
    return index;
  }

  // Opens a scope for the element just found: a wall or a simple field goes on the field
  // stack, a deletion counts.
  void Open(Scope::Kind kind, int simple_field, Scope::Mark mark = Scope::kPlain) {
    scopes_.push_back({kind, depth(), simple_field, mark});
    if (kind == Scope::kDeletion) {
      ++deleted_depth_;
    } else {
      stack_.push_back({kind == Scope::kWall ? kWall : simple_field, true});
    }
  }

  // Closes the scopes of elements at depth or deeper: the walk has left them.
  void CloseScopesFrom(int depth) {
    while (!scopes_.empty() && scopes_.back().depth >= depth) {
      const Scope& scope = scopes_.back();
      if (scope.mark == Scope::kBranch) branches_.pop_back();
      if (scope.mark == Scope::kTextBox) --text_boxes_;
      if (scope.kind == Scope::kDeletion) {
        --deleted_depth_;
      } else {
        // Complex fields still open inside never end; Update leaves them alone.
        const int opener = scope.kind == Scope::kWall ? kWall : scope.field;
        while (!stack_.empty()) {
          const OpenField top = stack_.back();
          stack_.pop_back();
          if (top.field == opener) break;
        }
      }
      scopes_.pop_back();
    }
  }

  // The complex field whose instruction is being read, if the top of the stack is one.
  Field* OpenCode() {
    if (stack_.empty() || stack_.back().field == kWall || stack_.back().in_result) return nullptr;
    Field& field = At(stack_.back().field);
    return field.form == Field::Form::kComplex ? &field : nullptr;
  }

  void OnSimpleField(pugi::xml_node node) {
    Field field;
    field.form = Field::Form::kSimple;
    field.start = node;
    field.code.push_back({node.attribute(instr_.c_str()).value()});
    field.deleted = deleted_depth_ > 0;
    field.locked = IsOn(node.attribute(fld_lock_.c_str())) || field.deleted;
    Open(Scope::kSimpleField, Add(std::move(field)));
  }

  void OnFieldChar(pugi::xml_node node) {
    // A field character belongs in a run. One elsewhere (in run properties, say) marks
    // nothing: a result placed beside it would land outside the field.
    if (!names_.Is(node.parent(), "r")) return;
    const std::string_view type = node.attribute(fld_char_type_.c_str()).value();
    if (type == "begin") {
      Field field;
      field.start = node;
      field.deleted = deleted_depth_ > 0;
      field.locked = IsOn(node.attribute(fld_lock_.c_str())) || field.deleted;
      stack_.push_back({Add(std::move(field)), false});
      return;
    }
    if (stack_.empty() || stack_.back().field == kWall) return;  // a stray separate or end
    Field& field = At(stack_.back().field);
    if (field.form != Field::Form::kComplex) return;
    if (type == "separate" && !stack_.back().in_result) {
      field.separate = node;
      stack_.back().in_result = true;
    } else if (type == "end") {
      field.end = node;
      stack_.pop_back();
    }
  }

  void OnInstructionText(pugi::xml_node node) {
    Field* field = OpenCode();
    if (field == nullptr) return;
    const std::string text = TextOf(node);
    if (!field->code_run && HasNonBlank(text)) field->code_run = node.parent();
    if (field->code.empty() || field->code.back().nested >= 0) field->code.emplace_back();
    field->code.back().text += text;
  }

  // The result of a field nested in another field's instruction becomes part of that
  // instruction, as Word reads it.
  void OnResultText(pugi::xml_node node) {
    if (stack_.size() < 2 || stack_.back().field == kWall || !stack_.back().in_result) return;
    const OpenField below = stack_[stack_.size() - 2];
    if (below.field == kWall || below.in_result) return;
    // The field below holds this one in its instruction (see Add).
    Field& nested = At(stack_.back().field);
    if (nested.nested_in_code) nested.shown += TextOf(node);
  }

  StoryFields& fields_;
  const WmlNames& names_;
  const std::string fld_char_type_;
  const std::string fld_lock_;
  const std::string instr_;
  std::vector<OpenField> stack_;
  std::vector<Scope> scopes_;
  std::vector<pugi::xml_node> branches_;  // the mc:Choice and mc:Fallback the walk is in
  int deleted_depth_ = 0;
  int text_boxes_ = 0;
};

StoryFields::StoryFields() = default;
StoryFields::~StoryFields() = default;
StoryFields::StoryFields(StoryFields&&) noexcept = default;
StoryFields& StoryFields::operator=(StoryFields&&) noexcept = default;

StoryFields StoryFields::Scan(pugi::xml_document& story) {
  StoryFields fields;
  fields.story_ = &story;
  const pugi::xml_node root = story.document_element();
  fields.names_ = std::make_unique<WmlNames>(root);
  Scanner scanner(fields, *fields.names_);
  story.traverse(scanner);
  return fields;
}

int StoryFields::Count() const { return static_cast<int>(fields_.size()); }

std::string StoryFields::Instruction(int index) const {
  if (index < 0 || index >= Count()) return {};
  return InstructionOf(fields_[static_cast<std::size_t>(index)]);
}

bool StoryFields::Changed() const { return changed_; }

void StoryFields::Forget(pugi::xml_node start) {
  // A paragraph noted as changed may lie in an old result (in a text box) and go with it: the
  // paragraph of the field whose result it was holds whatever became of it.
  if (names_->Is(start, "p")) {
    removed_paragraphs_.insert(start.internal_object());
    return;
  }
  const auto found = index_by_start_.find(start.internal_object());
  if (found != index_by_start_.end()) fields_[static_cast<std::size_t>(found->second)].gone = true;
}

std::string StoryFields::InstructionOf(const Field& field) const {
  std::string instruction;
  for (const Field::Piece& piece : field.code) {
    instruction +=
        piece.nested < 0 ? piece.text : fields_[static_cast<std::size_t>(piece.nested)].shown;
  }
  return instruction;
}

FieldUpdate StoryFields::Update(int index, const PropertyLookup& lookup) {
  if (index < 0 || index >= Count()) return FieldUpdate::kNotDocProperty;
  RefreshNested(index, lookup);
  fields_[static_cast<std::size_t>(index)].fresh = false;
  return UpdateOne(index, lookup);
}

void StoryFields::RefreshNested(int index, const PropertyLookup& lookup) {
  // Innermost first, with a stack of our own: fields may nest ten thousand deep. A fresh
  // field's own nested fields were refreshed with it.
  struct Frame {
    int field;
    std::size_t next;
  };
  std::vector<Frame> pending{{index, 0}};
  while (!pending.empty()) {
    Frame& top = pending.back();
    const std::vector<int>& nested = fields_[static_cast<std::size_t>(top.field)].nested;
    if (top.next < nested.size()) {
      const int inner = nested[top.next++];
      if (!fields_[static_cast<std::size_t>(inner)].fresh) pending.push_back({inner, 0});
      continue;
    }
    const int done = top.field;
    pending.pop_back();
    if (done == index) break;
    (void)UpdateOne(done, lookup);  // its own outcome is reported when it is updated itself
    fields_[static_cast<std::size_t>(done)].fresh = true;
  }
}

FieldUpdate StoryFields::UpdateOne(int index, const PropertyLookup& lookup) {
  Field& field = fields_[static_cast<std::size_t>(index)];
  const FieldInstruction instruction = ParseFieldInstruction(InstructionOf(field));
  if (!instruction.IsDocProperty()) return FieldUpdate::kNotDocProperty;
  if (field.gone) return FieldUpdate::kUnchanged;
  if (field.locked || (field.form == Field::Form::kComplex && !field.end)) {
    return FieldUpdate::kLocked;
  }
  if (instruction.argument.empty() || !lookup) return FieldUpdate::kUnknownProperty;
  const std::optional<word::PropertyValue> value = lookup(instruction.argument);
  if (!value) return FieldUpdate::kUnknownProperty;
  const std::string text = FieldResultText(*value, instruction);
  // Found before the edit: it may split and remove the runs the field is found by.
  const pugi::xml_node paragraph = ParagraphOf(field);
  const FieldUpdate result = field.form == Field::Form::kSimple
                                 ? UpdateSimple(field, text)
                                 : UpdateComplex(field, text,
                                                 instruction.HasTextFormat("CHARFORMAT")
                                                     ? ResultFormatting::kFieldCode
                                                     : ResultFormatting::kFirstResultRun);
  if (result == FieldUpdate::kUpdated) {
    ++revision_;
    if (paragraph) {
      changed_paragraphs_.push_back(paragraph);
    } else {
      changed_beyond_paragraphs_ = true;
    }
    if (field.nested_in_code) {
      // What the instruction holding it reads now: the text of the new runs' w:t, which
      // stand between the tabs and breaks.
      field.shown.clear();
      for (char c : text) {
        if (c != '\t' && c != '\n') field.shown += c;
      }
    }
  }
  return result;
}

pugi::xml_node StoryFields::EnclosingParagraph(pugi::xml_node node) const {
  for (pugi::xml_node at = node.parent(); at; at = at.parent()) {
    if (names_->Is(at, "p")) return at;
  }
  return {};
}

// A simple field's result is its own children; a complex field's lies between its separate
// and end, or goes right before its end: with both in one paragraph, every node the editor
// splits, adds or removes is inside that paragraph. A result across paragraphs may merge them.
pugi::xml_node StoryFields::ParagraphOf(const Field& field) const {
  if (field.form == Field::Form::kSimple) return EnclosingParagraph(field.start);
  const pugi::xml_node paragraph = EnclosingParagraph(field.end);
  if (field.separate && EnclosingParagraph(field.separate) != paragraph) return {};
  return paragraph;
}

std::optional<std::vector<pugi::xml_node>> StoryFields::ChangedParagraphs() const {
  if (changed_beyond_paragraphs_) return std::nullopt;
  std::vector<pugi::xml_node> paragraphs;
  for (const pugi::xml_node paragraph : changed_paragraphs_) {
    // Compared by address only: a removed paragraph is not read again.
    if (!removed_paragraphs_.contains(paragraph.internal_object())) paragraphs.push_back(paragraph);
  }
  return paragraphs;
}

FieldUpdate StoryFields::UpdateComplex(Field& field, const std::string& text,
                                       ResultFormatting formatting) {
  ResultEditor editor(*names_, [this](pugi::xml_node start) { Forget(start); });
  pugi::xml_node code_run = field.code_run ? field.code_run : field.start.parent();
  pugi::xml_node code_properties;
  for (pugi::xml_node child : code_run.children()) {
    if (names_->Is(child, "rPr")) code_properties = child;
  }
  if (!field.separate) {
    field.separate = editor.AddResult(field.end, text, code_properties);
    if (!field.separate) return FieldUpdate::kLocked;
    changed_ = true;
    return FieldUpdate::kUpdated;
  }
  switch (editor.ReplaceComplex(field.separate, field.end, text, code_properties, formatting)) {
    case EditOutcome::kChanged:
      changed_ = true;
      return FieldUpdate::kUpdated;
    case EditOutcome::kUnchanged:
      return FieldUpdate::kUnchanged;
    case EditOutcome::kRefused:
      break;
  }
  return FieldUpdate::kLocked;
}

FieldUpdate StoryFields::UpdateSimple(Field& field, const std::string& text) {
  ResultEditor editor(*names_, [this](pugi::xml_node start) { Forget(start); });
  if (editor.ReplaceSimple(field.start, text) == EditOutcome::kUnchanged) {
    return FieldUpdate::kUnchanged;
  }
  changed_ = true;
  return FieldUpdate::kUpdated;
}

FieldHoldReason StoryFields::HoldOf(const Field& field, const ResultEditor& editor) const {
  if (field.deleted) return FieldHoldReason::kDeleted;
  if (field.locked) return FieldHoldReason::kLocked;
  if (field.form == Field::Form::kSimple) return FieldHoldReason::kNone;
  if (!field.end) return FieldHoldReason::kNeverEnds;
  if (field.separate && editor.RefusesResult(field.separate, field.end)) {
    return FieldHoldReason::kResultOutsideRuns;
  }
  return FieldHoldReason::kNone;
}

// The text of every result, read with one walk per outermost result: a field inside another
// one's result is read with it, so that fields nested in results thousands deep cost one walk,
// not one each. Results nest as the scan's stack made them, so every field met inside a result
// ends inside it too.
class StoryFields::ResultReader {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Span {
    std::size_t begin = kNone;
    std::size_t end = kNone;
  };

  explicit ResultReader(const StoryFields& fields)
      : fields_(fields), spans_(fields.fields_.size()) {
    marks_.reserve(2 * fields.fields_.size());
    for (std::size_t i = 0; i < fields.fields_.size(); ++i) {
      const Field& field = fields.fields_[i];
      if (field.gone) continue;
      if (field.form == Field::Form::kSimple) {
        marks_.emplace(field.start.internal_object(), Mark{i, Role::kSimple});
      } else if (field.separate && field.end) {
        marks_.emplace(field.separate.internal_object(), Mark{i, Role::kBegin});
        marks_.emplace(field.end.internal_object(), Mark{i, Role::kEnd});
      }
    }
    for (std::size_t i = 0; i < fields.fields_.size(); ++i) {
      const Field& field = fields.fields_[i];
      if (field.gone || spans_[i].begin != kNone) continue;
      if (field.form == Field::Form::kSimple) {
        Walk(field.start, field.start, pugi::xml_node());
      } else if (field.separate && field.end) {
        Walk(field.separate, pugi::xml_node(), field.end);
      }
    }
  }

  // The result's text; "" for a field without one (no separate, no end, gone).
  std::string_view Text(std::size_t field) const {
    const Span& span = spans_[field];
    if (span.begin == kNone || span.end == kNone || span.end < span.begin) return {};
    return std::string_view(text_).substr(span.begin, span.end - span.begin);
  }

 private:
  enum class Role { kBegin, kEnd, kSimple };
  struct Mark {
    std::size_t field;
    Role role;
  };

  // Document order from first: the subtree of root when given, else up to and with stop.
  // Properties (a run's w:rPr, say) show nothing, whatever broken markup put in them.
  void Walk(pugi::xml_node first, pugi::xml_node root, pugi::xml_node stop) {
    pugi::xml_node node = first;
    while (node) {
      Enter(node);
      if (node == stop) return;
      if (node.first_child() && !IsPropertiesName(fields_.names_->Local(node))) {
        node = node.first_child();
        continue;
      }
      for (;;) {
        Exit(node);
        if (node == root) return;
        if (node.next_sibling()) {
          node = node.next_sibling();
          break;
        }
        node = node.parent();
        if (!node || node.type() == pugi::node_document) return;
      }
    }
  }

  void Enter(pugi::xml_node node) {
    AppendShown(*fields_.names_, node, text_);
    const auto found = marks_.find(node.internal_object());
    if (found == marks_.end()) return;
    // Each field character and simple field starts, separates or ends one field only.
    Span& span = spans_[found->second.field];
    if (found->second.role == Role::kEnd) {
      if (span.begin != kNone) span.end = text_.size();
    } else {
      span.begin = text_.size();
    }
  }

  void Exit(pugi::xml_node node) {
    if (node.type() != pugi::node_element) return;
    const auto found = marks_.find(node.internal_object());
    if (found == marks_.end() || found->second.role != Role::kSimple) return;
    Span& span = spans_[found->second.field];
    if (span.begin != kNone) span.end = text_.size();
  }

  const StoryFields& fields_;
  std::vector<Span> spans_;
  std::unordered_map<const void*, Mark> marks_;
  std::string text_;
};

void StoryFields::PairCopies(std::vector<FieldListing>& listing) const {
  std::map<const void*, std::vector<int>> by_branch;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].branch) {
      by_branch[fields_[i].branch.internal_object()].push_back(static_cast<int>(i));
    }
  }
  // The first mc:Choice of each mc:AlternateContent, found once however many branches it has.
  std::unordered_map<const void*, pugi::xml_node> choice_of;
  const auto first_choice = [&](pugi::xml_node alternate_content) {
    auto [at, added] = choice_of.try_emplace(alternate_content.internal_object());
    if (added) {
      for (pugi::xml_node child : alternate_content.children()) {
        if (names_->IsAlternative(child) && !IsFallback(child)) {
          at->second = child;
          break;
        }
      }
    }
    return at->second;
  };
  for (const auto& [object, indices] : by_branch) {
    const pugi::xml_node fallback = fields_[static_cast<std::size_t>(indices.front())].branch;
    if (!IsFallback(fallback)) continue;
    // The fields of the mc:Choice, if it holds as many with the same instructions: then they
    // are one field written twice.
    const pugi::xml_node choice = first_choice(fallback.parent());
    const auto found = choice ? by_branch.find(choice.internal_object()) : by_branch.end();
    // A copy comes after its twin, as the branches are written (a Choice after its Fallback
    // pairs with nothing).
    if (found == by_branch.end() || found->second.size() != indices.size() ||
        found->second.front() > indices.front()) {
      continue;
    }
    bool same = true;
    for (std::size_t k = 0; k < indices.size() && same; ++k) {
      same = listing[static_cast<std::size_t>(indices[k])].instruction ==
             listing[static_cast<std::size_t>(found->second[k])].instruction;
    }
    if (!same) continue;
    for (std::size_t k = 0; k < indices.size(); ++k) {
      listing[static_cast<std::size_t>(indices[k])].copy_of = found->second[k];
    }
  }
}

std::vector<FieldListing> StoryFields::List(const PropertyLookup& lookup) const {
  std::vector<FieldListing> listing(fields_.size());
  // What each field nested in an instruction shows once refreshed, as Update reads it. A
  // nested field comes after the field holding it, so a walk from the last field to the
  // first knows the nested ones' texts before it needs them.
  std::vector<std::string> shown_after(fields_.size());
  const ResultEditor editor(*names_, {});
  const ResultReader results(*this);
  for (std::size_t i = fields_.size(); i-- > 0;) {
    const Field& field = fields_[i];
    FieldListing& entry = listing[i];
    entry.instruction = InstructionOf(field);
    std::string read;
    for (const Field::Piece& piece : field.code) {
      read += piece.nested < 0 ? piece.text : shown_after[static_cast<std::size_t>(piece.nested)];
    }
    entry.parsed = ParseFieldInstruction(read);
    entry.in_text_box = field.in_text_box;
    shown_after[i] = field.shown;
    if (field.gone) continue;  // its nodes went with an enclosing field's old result
    entry.hold = HoldOf(field, editor);
    const std::string_view result = results.Text(i);
    entry.result = Shortened(result);
    entry.result_size = result.size();
    if (!entry.parsed.IsDocProperty() || entry.hold != FieldHoldReason::kNone ||
        entry.parsed.argument.empty() || !lookup) {
      continue;
    }
    const std::optional<word::PropertyValue> value = lookup(entry.parsed.argument);
    if (!value) continue;
    entry.refreshed = FieldResultText(*value, entry.parsed);
    entry.current = result == *entry.refreshed;
    if (field.nested_in_code) {
      shown_after[i].clear();
      for (char c : *entry.refreshed) {
        if (c != '\t' && c != '\n') shown_after[i] += c;
      }
    }
  }
  PairCopies(listing);
  return listing;
}

}  // namespace engine
