#!/usr/bin/python3
"""Writes docs/performance.md and docs/images/performance.png from the figures that
compare_run.py and compare_spell.py measured.

  compare_report.py RUN.json SPELL.json MARKDOWN PNG
"""

import datetime
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SIZES = ["small", "medium", "large"]
TOOLS = [
    ("titlepage", "titlepage-cli"),
    ("python-docx", "python-docx"),
    ("lo-warm", "LibreOffice, running"),
    ("lo-cold", "LibreOffice, cold"),
]
COLOURS = {"cp": "#9e9e9e", "titlepage": "#1b5e20", "python-docx": "#1565c0",
           "lo-warm": "#ef6c00", "lo-cold": "#b71c1c"}
JOBS = [("set", "open, set the 30 properties, refresh every DOCPROPERTY field, save"),
        ("show", "open and read the 30 properties")]


def seconds_text(value):
    if value is None:
        return "—"
    if value < 0.1:
        return "%.1f ms" % (value * 1000)
    if value < 10:
        return "%.2f s" % value
    return "%.1f s" % value


def ratio_text(value, baseline):
    if value is None or not baseline:
        return "—"
    ratio = value / baseline
    return "%.0f×" % ratio if ratio >= 100 else ("%.1f×" % ratio if ratio >= 10 else
                                                  "%.2f×" % ratio)


def mib(kib):
    return "—" if kib is None else "%.0f MiB" % (kib / 1024) if kib >= 10240 else \
        "%.1f MiB" % (kib / 1024)


def size_text(size):
    return "%.1f MB" % (size / 1e6) if size >= 1e6 else "%.0f KB" % (size / 1e3)


def median(summary, size, tool, job):
    entry = summary[size].get(tool, {}).get(job)
    return entry["median_s"] if entry else None


def peak(summary, size, tool, job):
    entry = summary[size].get(tool, {}).get(job)
    return entry["peak_kib"] if entry else None


def runs_text(run):
    warm, cold = run["runs"]["lo-warm"], run["runs"]["lo-cold"]
    return ("Medians of %d whole-process runs for cp, titlepage-cli and python-docx; "
            "LibreOffice running: %s runs per size, timed inside the client; LibreOffice cold: "
            "%s runs per size." % (
                run["runs"]["whole"], "/".join(str(warm[s]) for s in SIZES),
                "/".join(str(cold[s]) for s in SIZES)))


def time_tables(run):
    summary, sizes = run["summary"], run["sizes"]
    lines = []
    header = "| Tool | " + " | ".join(
        "%s (%s) | ×cp" % (size, size_text(sizes[size])) for size in SIZES) + " |"
    rule = "|---|" + "---:|---:|" * len(SIZES)
    for job, title in JOBS:
        lines += ["### Job: %s" % title, "", header, rule]
        cells = ["cp (baseline)"]
        for size in SIZES:
            cells += [seconds_text(median(summary, size, "cp", "copy")), "1.00×"]
        lines.append("| " + " | ".join(cells) + " |")
        for tool, name in TOOLS:
            cells = [name]
            for size in SIZES:
                value = median(summary, size, tool, job)
                cells += [seconds_text(value),
                          ratio_text(value, median(summary, size, "cp", "copy"))]
            lines.append("| " + " | ".join(cells) + " |")
        lines.append("")
    return lines


def memory_table(run):
    summary = run["summary"]
    lines = ["| Tool | " + " | ".join("%s set | %s show" % (s, s) for s in SIZES) + " |",
             "|---|" + "---:|---:|" * len(SIZES)]
    cells = ["cp"]
    for size in SIZES:
        cells += [mib(peak(summary, size, "cp", "copy")), ""]
    lines.append("| " + " | ".join(cells) + " |")
    for tool, name in TOOLS:
        cells = [name]
        for size in SIZES:
            cells += [mib(peak(summary, size, tool, "set")), mib(peak(summary, size, tool, "show"))]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def entries_text(entries):
    changed, added, removed = entries["changed"], entries["added"], entries["removed"]
    text = "%d of %d" % (len(changed), entries["total_before"])
    if len(changed) <= 6:
        text += (": " + ", ".join("`%s`" % name for name in changed)) if changed else ""
    if added:
        text += "; %d added" % len(added)
        if len(added) <= 3:
            text += " (" + ", ".join("`%s`" % name for name in added) + ")"
    if removed:
        text += "; %d removed" % len(removed)
    return text


def checks_table(run):
    lines = ["| Tool | Document | DOCPROPERTY results showing the new values | Case switches "
             "kept | Size change | Zip entries changed (raw bytes) | Own read job finds |",
             "|---|---|---|---:|---:|---|---:|"]
    values = len(run["values"])
    for tool, name in TOOLS:
        for size in SIZES:
            check = run["checks"][size].get(tool)
            if check is None:
                continue
            fields = check["fields"]
            result = "%d of %d" % (fields["current"], fields["fields"])
            if check["fields_before"]:
                result += " (%d before)" % check["fields_before"]
            if tool == "python-docx":
                result += " (cannot refresh fields)"
            elif fields["stale"]:
                result += "; not refreshed: " + ", ".join(sorted({
                    "`%s` in %s" % (" ".join((item["name"], item["switches"])).strip(),
                                    item["part"]) for item in fields["stale"]}))
            delta = check["size_after"] - check["size_before"]
            percent = 100.0 * delta / check["size_before"]
            lines.append("| %s | %s | %s | %d of %d | %+d B (%+.1f %%) | %s | %d of %d |" % (
                name, size, result, check["case_switches"]["after"],
                check["case_switches"]["before"], delta, percent,
                entries_text(check["entries"]), check["read_back"], values))
    return lines


def phases_table(run):
    names = ["load", "properties", "refresh", "store", "close"]
    lines = ["| Document | " + " | ".join(names) + " |", "|---|" + "---:|" * len(names)]
    for size in SIZES:
        phases = run["summary"][size].get("lo-warm", {}).get("phases")
        if phases:
            lines.append("| %s | " % size + " | ".join(seconds_text(phases[n]) for n in names)
                         + " |")
    return lines


def spell_lines(spell):
    if spell is None:
        return ["Not measured."]
    lines = [f"The same {spell['text_words']:,}-word Russian text (dictionary words in "
             f"sentences, all correct) and the same {spell['misspelled']} misspelled words (a "
             "dictionary word with two neighbouring letters swapped), medians of "
             f"{spell['runs']} whole-process runs; both sides use the Russian and the English "
             "dictionary. Load is a run on one correct word; the check rate and the time per "
             "suggestion leave that out. The text reaches hunspell one sentence a line (on "
             "one long line it splits words at its buffer's edge and reports the pieces) and "
             "titlepage-cli with blanks only (its tokenizer, like the window's, keeps a line "
             "break inside a word).", "",
             "| Speller | Load | Text of {:,} words | Check rate | {} words with suggestions | "
             "Per suggestion | Flagged in the correct text | Misspelled words reported |"
             .format(spell["text_words"], spell["misspelled"]),
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for key in ("hunspell", "titlepage"):
        side = spell.get(key)
        if side is None:
            lines.append("| titlepage-cli spell | skipped: the command does not exist yet | | | "
                         "| | | |")
            continue
        cells = [side["tool"], seconds_text(side["load_s"]), seconds_text(side["text_s"]),
                 f"{side['words_per_s']:,.0f} words/s", seconds_text(side["suggest_s"]),
                 seconds_text(side["per_suggestion_s"]), str(side["text_flagged"]),
                 f"{side['misspelled_found']} of {spell['misspelled']}"]
        lines.append("| " + " | ".join(cells) + " |")
    if "same_first_suggestion" in spell:
        lines += ["", "The first suggestion is the same on both sides for %d of the %d "
                  "misspelled words, the whole list for %d." % (
                      spell["same_first_suggestion"], spell["misspelled"],
                      spell["same_suggestions"])]
    return lines


def machine_line(machine):
    return ("%s, %d cores, %.1f GiB RAM; Linux %s; Debian %s; %s; python-docx %s; %s; %s "
            "(commit %s). Load average over one minute when the measuring began and ended: "
            "%.1f and %.1f." % (machine["cpu"], machine["cores"], machine["ram_gib"],
                                machine["kernel"], machine["debian"], machine["libreoffice"],
                                machine["python_docx"], machine["hunspell"],
                                machine["titlepage"], machine["commit"], *machine["load"]))


def chart(run, png):
    summary = run["summary"]
    series = [("cp", "cp (baseline)", "copy")] + [(tool, name, None) for tool, name in TOOLS]
    figure, axes = plt.subplots(1, 2, figsize=(12, 4.8), sharey=True)
    width = 0.8 / len(series)
    for axis, (job, title) in zip(axes, JOBS):
        for index, (tool, name, fixed_job) in enumerate(series):
            heights = [median(summary, size, tool, fixed_job or job) or 0 for size in SIZES]
            positions = [i + (index - (len(series) - 1) / 2) * width for i in range(len(SIZES))]
            bars = axis.bar(positions, heights, width, label=name, color=COLOURS[tool])
            for bar, height in zip(bars, heights):
                if height:
                    axis.annotate(seconds_text(height), (bar.get_x() + bar.get_width() / 2,
                                                         height), ha="center", va="bottom",
                                  fontsize=6.5, rotation=90, xytext=(0, 2),
                                  textcoords="offset points")
        axis.set_yscale("log")
        axis.set_xticks(range(len(SIZES)))
        axis.set_xticklabels(["%s\n%s" % (s, size_text(run["sizes"][s])) for s in SIZES])
        axis.set_title(title, fontsize=10)
        axis.grid(axis="y", which="both", alpha=0.3)
        axis.margins(y=0.25)
    axes[0].set_ylabel("seconds (median, log scale)")
    handles, labels = axes[0].get_legend_handles_labels()
    figure.legend(handles, labels, loc="lower center", ncol=len(series), fontsize=8,
                  frameon=False)
    figure.tight_layout(rect=(0, 0.06, 1, 1))
    os.makedirs(os.path.dirname(png), exist_ok=True)
    figure.savefig(png, dpi=100)


def report(run, spell, png_relative):
    untouched = all(run["sources_untouched"].values())
    lines = [
        "# Performance: titlepage-cli beside the tools a user would otherwise pick",
        "",
        "Written by `bench/compare` on %s. Figures are medians; every ratio is against `cp` of "
        "the same document in the same run; each timed run starts after a sync, so that no tool "
        "pays for the writes of the one before. %s" % (datetime.date.today().isoformat(),
                                                   runs_text(run)),
        "",
        "Machine: " + machine_line(run["machine"]),
        "",
        "Documents: `bench/make_documents.py` (title page, headers, the GOST stamp in the "
        "footer, chapters of text, tables, pictures). Values: the eleven editable fields as a "
        "user types them (persons in lower case) for titlepage-cli, which normalises them and "
        "derives the other 19; the peers get the resulting 30 values ready-made.",
        "",
        "![Job times per tool and size, log scale](%s)" % png_relative,
        "",
        "## Times",
        "",
    ]
    lines += time_tables(run)
    lines += [
        "How each tool does the job:",
        "",
        "- **titlepage-cli**: `titlepage-cli set FILE KEY=VALUE…` (fields 1 to 11; it writes "
        "all 30 properties, refreshes every DOCPROPERTY field and saves) and "
        "`titlepage-cli show FILE --json`, each a whole process.",
        "- **python-docx**: a whole Python process that opens the document, edits the custom "
        "properties part through the package and part objects (python-docx has no API for "
        "custom properties) and saves. It has no notion of fields: **it cannot refresh the "
        "DOCPROPERTY results**, so its set job does less than the others. Its read job parses "
        "the same part.",
        "- **LibreOffice, running**: soffice headless already started (private profile, named "
        "pipe, no network port); the time of one document inside the UNO client: load, the 30 "
        "user-defined properties through `getDocumentProperties().getUserDefinedProperties()`, "
        "`refresh()` of `getTextFields()`, `store()`, `close()`. Start-up is not included.",
        "- **LibreOffice, cold**: the same job as one whole process: start soffice, connect, "
        "job, quit.",
        "",
        "Where LibreOffice spends the running set job (medians per phase):",
        "",
    ]
    lines += phases_table(run)
    lines += [
        "",
        "## Peak memory",
        "",
        "Peak resident memory: GNU time (`%M`) for whole processes, which for LibreOffice cold "
        "is its largest process (soffice.bin); for LibreOffice running, `VmHWM` of soffice.bin "
        "after the documents up to that size (the peak of the process so far, start-up "
        "included).",
        "",
    ]
    lines += memory_table(run)
    lines += [
        "",
        "## What each tool left in the document",
        "",
        "Read from the saved package: every DOCPROPERTY field of the 30 keys in every part "
        "(body, headers, footers, both copies of a text box) compared with the value set "
        "(case switches applied); the size change; the zip entries whose name, CRC or raw "
        "compressed bytes differ from the original; how many of the 30 values the tool's own "
        "read job finds in its output. The read jobs left their source byte-identical: %s."
        % ("yes" if untouched else "**no**"),
        "",
    ]
    lines += checks_table(run)
    lines += ["", "Case switches kept: DOCPROPERTY fields with `\\* Upper`, `Lower`, `FirstCap` or "
              "`Caps` in the saved document, of those in the original. A tool that drops the "
              "switch leaves the field's case to the plain value on its next refresh."]
    lines += ["", "## Spelling", ""]
    lines += spell_lines(spell)
    lines.append("")
    return "\n".join(lines)


OTHER_SECTIONS = "<!-- written by bench/office.sh and bench/office_fidelity.sh -->"


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    run_path, spell_path, markdown, png = argv
    with open(run_path, encoding="utf-8") as f:
        run = json.load(f)
    spell = None
    if os.path.exists(spell_path):
        with open(spell_path, encoding="utf-8") as f:
            spell = json.load(f)
    chart(run, png)
    relative = os.path.relpath(png, os.path.dirname(os.path.abspath(markdown)))
    # Sections that other benchmarks write (from OTHER_SECTIONS on) are carried over.
    kept = ""
    if os.path.exists(markdown):
        with open(markdown, encoding="utf-8") as f:
            old = f.read()
        if OTHER_SECTIONS in old:
            kept = "\n" + old[old.index(OTHER_SECTIONS):]
    with open(markdown, "w", encoding="utf-8") as f:
        f.write(report(run, spell, relative) + kept)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
