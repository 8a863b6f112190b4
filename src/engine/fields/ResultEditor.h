#pragma once

// Replaces the result of one field inside a parsed story part. The editor knows the shapes a
// result can take (runs, several paragraphs, nested fields, bookmarks) but not what a field
// means: the caller gives it the text to show and the formatting to show it in.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "engine/fields/WmlNames.h"

namespace engine {

enum class EditOutcome {
  kChanged,    // the result now shows the text
  kUnchanged,  // the result already showed it; nothing was touched
  kRefused,    // the field's shape is not one the editor can change safely; nothing was touched
};

// Where the new result takes its run formatting from.
enum class ResultFormatting {
  kFirstResultRun,  // the first run of the old result (\* MERGEFORMAT, and the default)
  kFieldCode,       // the run of the field code's first character (\* CHARFORMAT)
};

class ResultEditor {
 public:
  // on_removed is told of every field start (a begin w:fldChar or a w:fldSimple) and every
  // paragraph that goes away with an old result, so that nobody touches it afterwards.
  ResultEditor(const WmlNames& names, std::function<void(pugi::xml_node)> on_removed);

  // True when ReplaceComplex refuses the result between separate and end for its shape
  // (they are not in runs, or not in runs side by side); reads only.
  bool RefusesResult(pugi::xml_node separate, pugi::xml_node end) const;

  // A complex field with a result between the separate and end w:fldChar elements.
  // code_run_properties: the w:rPr of the field code's first character (may be empty).
  EditOutcome ReplaceComplex(pugi::xml_node separate, pugi::xml_node end, std::string_view text,
                             pugi::xml_node code_run_properties, ResultFormatting formatting);

  // A complex field without a separate: inserts a separate and the result before end.
  // Returns the new separate w:fldChar, or an empty node when the shape was refused.
  pugi::xml_node AddResult(pugi::xml_node end, std::string_view text,
                           pugi::xml_node code_run_properties);

  // A w:fldSimple, whose children are its result.
  EditOutcome ReplaceSimple(pugi::xml_node field, std::string_view text);

 private:
  enum class Side { kBefore, kAfter };

  // How a result lies over paragraphs.
  struct ResultSpan {
    pugi::xml_node first_paragraph;  // of the separate
    pugi::xml_node last_paragraph;   // of the end
    bool across_paragraphs = false;
    bool merge = false;              // the paragraphs become the first one
    pugi::xml_node carried_section;  // the section break a merge moves into the first
  };
  // Whether a node of the old result stands between paragraphs that a merge joins.
  enum class Between { kNone, kMergedParagraphs };
  struct OldResultNode {
    pugi::xml_node node;
    Between between = Between::kNone;
  };

  // The steps of ReplaceComplex.
  // Whether the two runs can bound a result the editor may replace.
  bool BoundsAResult(pugi::xml_node separate_run, pugi::xml_node end_run) const;
  ResultSpan SpanOf(pugi::xml_node separate_run, pugi::xml_node end_run) const;
  // The nodes between the two runs (which hold nothing but the separate and the end), in
  // document order.
  std::vector<OldResultNode> OldResult(pugi::xml_node separate_run, pugi::xml_node end_run,
                                       const ResultSpan& span) const;
  // The node the new result run follows.
  pugi::xml_node NewResultPlace(pugi::xml_node separate_run, pugi::xml_node end_run) const;
  void RemoveOldResult(const std::vector<OldResultNode>& old_result, const ResultSpan& span);
  // Moves what last holds (its properties aside) to the end of first, and removes last.
  void JoinParagraphs(pugi::xml_node first, pugi::xml_node last);

  bool IsRangeMarker(pugi::xml_node node) const;  // also a run holding a comment reference
  bool IsProperties(pugi::xml_node node) const;   // w:rPr, w:pPr, w:sdtPr, …
  bool IsBlockContainer(pugi::xml_node node) const;
  bool IsResultRun(pugi::xml_node run) const;  // shows text, or holds nothing at all
  bool IsFieldStart(pugi::xml_node node) const;
  bool IsFieldMarkup(pugi::xml_node node) const;  // a field character, code or simple field
  pugi::xml_node Child(pugi::xml_node node, const char* local) const;
  pugi::xml_node Ancestor(pugi::xml_node node, const char* local) const;
  pugi::xml_node SectionOf(pugi::xml_node paragraph) const;
  bool HasContentAfter(pugi::xml_node child) const;
  bool HasContentBefore(pugi::xml_node child) const;
  pugi::xml_node FirstResultRun(pugi::xml_node separate, pugi::xml_node end) const;
  // True when run shows text, in the formatting properties.
  bool RunShows(pugi::xml_node run, std::string_view text, pugi::xml_node properties) const;
  // True when the siblings from first up to stop are one run that shows text, beside
  // markers and proofing marks.
  bool SiblingsShow(pugi::xml_node first, pugi::xml_node stop, std::string_view text,
                    pugi::xml_node properties) const;
  // The same for everything between two runs; across_paragraphs lets paragraph boundaries
  // pass, for results that are never merged.
  bool RangeShows(pugi::xml_node separate_run, pugi::xml_node end_run, std::string_view text,
                  pugi::xml_node properties, bool across_paragraphs) const;
  // True when the paragraphs from first to last may become one; carried_section is the
  // section break to move into first.
  bool CanMerge(pugi::xml_node first, pugi::xml_node last, pugi::xml_node& carried_section) const;

  // Gives run a copy of properties (a w:rPr, may be empty) without any field markup in it.
  void AppendRunProperties(pugi::xml_node run, pugi::xml_node properties);
  pugi::xml_node NewRunBeside(pugi::xml_node run, Side side);
  void SplitRunAfter(pugi::xml_node child);
  void SplitRunBefore(pugi::xml_node child);
  pugi::xml_node InsertRun(pugi::xml_node parent, pugi::xml_node after, std::string_view text,
                           pugi::xml_node properties);
  // Removes node; the markers inside it move before salvage_before in salvage_parent, or to
  // its end when salvage_before is empty.
  void Remove(pugi::xml_node node, pugi::xml_node salvage_parent, pugi::xml_node salvage_before);
  // Removes the text of a container but keeps its paragraphs, cells and markers.
  void Clear(pugi::xml_node container);
  void MoveSection(pugi::xml_node section, pugi::xml_node paragraph);

  const WmlNames& names_;
  std::function<void(pugi::xml_node)> on_removed_;
  const std::string q_r_ = names_.Qualified("r");
  const std::string q_t_ = names_.Qualified("t");
  const std::string q_tab_ = names_.Qualified("tab");
  const std::string q_br_ = names_.Qualified("br");
  const std::string q_ppr_ = names_.Qualified("pPr");
  const std::string q_type_ = names_.Qualified("type");
  const std::string q_fld_char_ = names_.Qualified("fldChar");
  const std::string q_fld_char_type_ = names_.Qualified("fldCharType");
};

}  // namespace engine
