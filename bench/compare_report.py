#!/usr/bin/python3
"""Writes docs/performance.md, docs/images/performance.png and the figures of the README's
section «Скорость» from what compare_run.py, compare_spell.py, batch.sh and startup.sh
measured in one run of bench/compare.

  compare_report.py OUT_DIR MARKDOWN PNG README

OUT_DIR holds run.json, spell.json, batch.json, office.json and startup.json (any but run.json
may be missing: its targets are then reported as not measured). A section of MARKDOWN between
the markers OFFICE_BEGIN and OFFICE_END (the office backend's figures, written by its own
benchmark) is kept as it is; the README's text between SPEED_BEGIN and SPEED_END is replaced.
"""

import datetime
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_targets  # noqa: E402

SIZES = ["small", "medium", "large"]
TOOLS = [
    ("titlepage", "titlepage-cli"),
    ("python-docx", "python-docx"),
    ("lo-warm", "LibreOffice, client call in a running office"),
    ("lo-cold", "LibreOffice, cold"),
]
# Per job: the baseline of its ratio column, and the floors measured beside it.
BASELINES = {"set": ("cp", "cp SRC NEW"), "show": ("true", "true (baseline: a "
                                                           "program that does nothing)")}
FLOORS = {"set": [("floor-par", "parallel floor: in place, 8 threads (the set targets' line)"),
                  ("floor", "one-thread floor: a new file, one thread")]}
# The documents of each job's table: show is also timed at 164 zip entries.
JOB_DOCUMENTS = {"set": SIZES, "show": SIZES + ["entries"]}
COLOURS = {"cp": "#9e9e9e", "true": "#9e9e9e", "floor": "#616161", "floor-par": "#424242",
           "titlepage": "#1b5e20",
           "python-docx": "#1565c0", "lo-warm": "#ef6c00", "lo-cold": "#b71c1c"}
OFFICE_BEGIN = "<!-- office:begin -->"
OFFICE_END = "<!-- office:end -->"
SPEED_BEGIN = "<!-- speed:begin -->"
SPEED_END = "<!-- speed:end -->"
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
    return ("Medians of %d rounds (the peers, python-docx and LibreOffice, in the first %d of "
            "them). In each round every tool runs once on every document, in an order shuffled "
            "per round, so that a slow spell of the shared machine touches all alike. Every "
            "whole process is started the same way (`bench/compare_launch.py`): the fresh copy "
            "it works on and a sync, untimed, then `posix_spawn` with standard input, output "
            "and error on `/dev/null`, and `waitpid`; the wall time is taken around those two "
            "calls only. A target whose figure lies within 10 %% of its line is measured twice "
            "more (its own tools, the same number of rounds) and reported as the median of the "
            "three. LibreOffice running is timed inside its client, between the same rounds; "
            "LibreOffice cold runs on %s only (a run on the large document takes over 30 s)." % (
                run["runs"]["whole"], run["runs"].get("peers", run["runs"]["whole"]),
                " and ".join(run["runs"]["lo-cold-sizes"])))


def document_text(run, document):
    if document == "entries":
        return "%d entries (%s)" % (run["entries"][document], size_text(run["sizes"][document]))
    return "%s (%s)" % (document, size_text(run["sizes"][document]))


def time_tables(run):
    summary = run["summary"]
    lines = []
    for job, title in JOBS:
        base_tool, base_name = BASELINES[job]
        documents = JOB_DOCUMENTS[job]
        header = "| Tool | " + " | ".join(
            "%s | ×%s" % (document_text(run, document), base_tool) for document in documents)
        lines += ["### Job: %s" % title, "", header + " |",
                  "|---|" + "---:|---:|" * len(documents)]
        rows = [(base_tool, base_name)] + FLOORS.get(job, []) + TOOLS
        for tool, name in rows:
            cells = [name]
            for document in documents:
                value = median(summary, document, tool, job)
                cells += [seconds_text(value),
                          ratio_text(value, median(summary, document, base_tool, job))]
            lines.append("| " + " | ".join(cells) + " |")
        lines.append("")
    lines += ["titlepage-cli set against the floors of the same run: the parallel floor "
              "(`bench_floor_parallel`, the line of the set targets) saves the document in place "
              "as set does, on 8 threads; the one-thread floor (`bench_floor`) writes a copy:", "",
              "| Document | parallel floor | ×cp | one-thread floor | ×cp | titlepage-cli set | "
              "×parallel floor | rewritten parts |",
              "|---|---:|---:|---:|---:|---:|---:|---|"]
    for size in SIZES:
        cp = median(summary, size, "cp", "set")
        parallel = median(summary, size, "floor-par", "set")
        floor = median(summary, size, "floor", "set")
        ours = median(summary, size, "titlepage", "set")
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            size, seconds_text(parallel), ratio_text(parallel, cp), seconds_text(floor),
            ratio_text(floor, cp), seconds_text(ours), ratio_text(ours, parallel),
            ", ".join("`%s`" % name for name in run["floor_entries"][size])))
    lines.append("")
    return lines


def memory_table(run):
    summary = run["summary"]
    lines = ["| Tool | " + " | ".join("%s set | %s show" % (s, s) for s in SIZES) +
             " | %s set |" % document_text(run, "huge"),
             "|---|" + "---:|---:|" * len(SIZES) + "---:|"]
    cells = ["cp"]
    for size in SIZES:
        cells += [mib(peak(summary, size, "cp", "set")), ""]
    cells.append(mib(peak(summary, "huge", "cp", "set")))
    lines.append("| " + " | ".join(cells) + " |")
    for tool, name in TOOLS:
        cells = [name]
        for size in SIZES:
            cells += [mib(peak(summary, size, tool, "set")), mib(peak(summary, size, tool, "show"))]
        cells.append(mib(peak(summary, "huge", tool, "set")) if tool == "titlepage" else "")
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
             f"{spell['runs']} rounds in which the three run in turn, each a whole process "
             "reading standard input and printing the rejected words (with their suggestions "
             "in the second job); all use the Russian and the English dictionary. Like with "
             "like: titlepage-cli spell against libhunspell called directly (`bench_hunspell`, "
             "the same library and dictionaries, the same input); the hunspell command is shown "
             "as a user meets it, with its own reading and writing of lines. Load is a run on "
             "one correct word; the check rate and the time per suggestion leave that out. The "
             "text reaches the hunspell command one sentence a line (on one long line it splits "
             "words at its buffer's edge and reports the pieces), the other two with blanks "
             "only (titlepage-cli's tokenizer, like the window's, keeps a line break inside a "
             "word).", "",
             "| Speller | Load | Text of {:,} words | Check rate | ×direct | {} words with "
             "suggestions | Per suggestion | Flagged in the correct text | Misspelled words "
             "reported |".format(spell["text_words"], spell["misspelled"]),
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    direct = spell.get("direct")
    for key in ("direct", "titlepage", "hunspell"):
        side = spell.get(key)
        if side is None:
            lines.append("| %s | not measured | | | | | | | |" % key)
            continue
        cells = [side["tool"], seconds_text(side["load_s"]), seconds_text(side["text_s"]),
                 f"{side['words_per_s']:,.0f} words/s" if side["words_per_s"] else
                 "— (no longer than the load)",
                 "%.2f×" % (side["words_per_s"] / direct["words_per_s"])
                 if direct and direct["words_per_s"] and side["words_per_s"] else "—",
                 seconds_text(side["suggest_s"]),
                 seconds_text(side["per_suggestion_s"]), str(side["text_flagged"]),
                 f"{side['misspelled_found']} of {spell['misspelled']}"]
        lines.append("| " + " | ".join(cells) + " |")
    if "same_first_suggestion" in spell:
        lines += ["", "The first suggestion of titlepage-cli is the hunspell command's for %d of "
                  "the %d misspelled words, the whole list for %d." % (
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


def figure_text(target, figure):
    if target.unit == "MiB":
        return "%.0f MiB" % figure
    if target.unit == "rows/s":
        return "%.1f rows/s" % figure
    return "%.2f×" % figure


def russian_figure(text):
    return decimal(text).replace("MiB", "МиБ").replace("rows/s", "строк/с").replace(
        "ms", "мс").replace(" s", " с")


def target_sources(run, batch, office):
    """{target key: (figure, every figure measured, what it rests on in English, the same in
    Russian)}."""
    summary = run["summary"]
    found = {}
    for key, entry in run.get("targets", {}).items():
        job, _, document = key.partition("-")
        ours, line = {"set": ("titlepage", "floor-par"), "show": ("titlepage", "true")}.get(
            job, (None, None))
        english = russian = ""
        if ours:
            mine = median(summary, document, ours, job)
            theirs = median(summary, document, line, job)
            english = "%s against %s" % (seconds_text(mine), seconds_text(theirs))
            russian = "%s против %s" % (russian_seconds(mine), russian_seconds(theirs))
        found[key] = (entry["figure"], entry["figures"], english, russian)
    if batch and batch.get("docx"):
        docx = batch["docx"]
        medians = docx["medians"][0]
        found["batch-floor"] = (
            docx["figure"], docx["figures"],
            "%s against %s, %d jobs" % (seconds_text(medians["titlepage"]),
                                        seconds_text(medians["floor"]), docx["cores"]),
            "%s против %s, заданий: %d" % (russian_seconds(medians["titlepage"]),
                                           russian_seconds(medians["floor"]), docx["cores"]))
    if batch and batch.get("doc"):
        doc = batch["doc"]
        found["doc-batch"] = (
            doc["figure"], doc["figures"],
            "%d rows in %s, %d jobs" % (doc["rows"], seconds_text(doc["medians_s"][0]),
                                        doc["cores"]),
            "%d строк за %s, заданий: %d" % (doc["rows"], russian_seconds(doc["medians_s"][0]),
                                             doc["cores"]))
    if office and office.get("figure") is not None:
        found["doc-set"] = (office["figure"], office["figures"],
                            "small.doc, %d rounds" % office["rounds"],
                            "small.doc, раундов: %d" % office["rounds"])
    return found


def targets(run, batch, office):
    """[(target, target in Russian, figure, figure in Russian, met)] for every target, in
    its order; met is None when the target was not measured."""
    sources = target_sources(run, batch, office)
    rows = []
    for target in compare_targets.TARGETS:
        figure, figures, english, russian_detail = sources.get(target.key, (None, [], "", ""))
        if figure is None:
            rows.append((target.text, target.russian, "not measured", "не измерено", None))
            continue
        text = figure_text(target, figure)
        russian = russian_figure(text)
        if len(figures) > 1:
            each = [figure_text(target, value) for value in figures]
            text += " (median of %d: %s)" % (len(figures), ", ".join(each))
            russian += " (медиана %d: %s)" % (len(figures), "; ".join(
                russian_figure(value) for value in each))
        if english:
            text += "; " + english
            russian += "; " + russian_detail
        rows.append((target.text, target.russian, text, russian, target.met(figure)))
    return rows


def verdict(met, yes, no):
    return "—" if met is None else (yes if met else no)


def targets_table(rows):
    lines = ["| Target | Measured | Met |", "|---|---|---|"]
    for target, _, figure, _, met in rows:
        lines.append("| %s | %s | %s |" % (target, figure,
                                            verdict(met, "yes", "**no**")))
    return lines


def batch_lines(batch):
    if batch is None or not batch.get("docx"):
        return ["Not measured."]
    docx = batch["docx"]
    lines = ["`bench/compare_batch.py`: `titlepage-cli batch` on %s copies of "
             "`examples/diploma.docx` with %d jobs, against its floor `bench_batch_floor` on as "
             "many threads (each document's rewritten parts, %s, inflated and deflated again; "
             "the new file written without a name (`O_TMPFILE`), fsynced, named and renamed "
             "over the document; one sync of the folder at the end). Fresh copies and a sync "
             "before each run, untimed; alternating, medians of %d rounds; load average %.1f "
             "when it began." % (f"{docx['copies']:,}", docx["cores"],
                                 ", ".join("`%s`" % name for name in docx["entries"]),
                                 docx["rounds"], batch["load"]), "",
             "| Measurement | titlepage-cli batch | floor | ×floor | documents/s |",
             "|---:|---:|---:|---:|---:|"]
    for index, medians in enumerate(docx["medians"], 1):
        lines.append("| %d | %s | %s | %.2f× | %.0f |" % (
            index, seconds_text(medians["titlepage"]), seconds_text(medians["floor"]),
            medians["titlepage"] / medians["floor"], docx["copies"] / medians["titlepage"]))
    doc = batch.get("doc")
    if doc:
        lines += ["", "`.doc` rows: `titlepage-cli batch` on %d copies of the sample written as "
                  "`.doc` (`bench_office`'s `sample.doc`), %d jobs, medians of %d rounds after "
                  "one untimed run: %s." % (
                      doc["rows"], doc["cores"], doc["rounds"], "; ".join(
                          "%s, %.1f rows/s" % (seconds_text(value), doc["rows"] / value)
                          for value in doc["medians_s"]))]
    return lines


def office_lines(office):
    if office is None:
        return ["Not measured."]
    lines = ["`bench_office` (release build, %d rounds), the warm set of each `.doc` in one "
             "private LibreOffice against the baselines it measures in the same run; the "
             "target's row is the set of small.doc against LibreOffice alone doing the same "
             "job in the same instance." % office["rounds"], "",
             "| Job | median | baseline (same run) | ×baseline | target | verdict |",
             "|---|---:|---|---:|---|---|"]
    for row in office["rows"]:
        lines.append("| %s | %s | %s | %s× | %s | %s |" % (
            row["job"], row["median"], row["baseline"], row["ratio"], row["target"],
            row["verdict"]))
    return lines


def startup_lines(startup):
    if startup is None:
        return ["Not measured."]
    return ["`bench/startup.sh` under Xvfb, %d alternating runs, medians: from starting the "
            "process until its window is mapped, and from the window's closing (a window "
            "manager's close request a second after it came up) until the process has ended. "
            "Measured without a target: a window with one label and one line edit already "
            "costs more than a bare one, and titlepage is compared with that one as well."
            % startup["runs"], "",
            "| Program | Window mapped | ×bare | Process ended after the window closed |",
            "|---|---:|---:|---:|",
            "| bare Qt window (baseline) | %.1f ms | 1.00× | %.1f ms |" % (
                startup["baseline_us"] / 1000, startup["baseline_end_us"] / 1000),
            "| the same with a label and a line edit | %.1f ms | %.2f× | |" % (
                startup["baseline_text_us"] / 1000,
                startup["baseline_text_us"] / startup["baseline_us"]),
            "| titlepage | %.1f ms | %.2f× | %.1f ms (slowest %.1f ms) |" % (
                startup["titlepage_us"] / 1000, startup["titlepage_us"] / startup["baseline_us"],
                startup["titlepage_end_us"] / 1000, startup["titlepage_end_max_us"] / 1000),
            "", "The process ends at most 0.1 s after its window closed (median): %s." % (
                "met" if startup["titlepage_end_us"] <= 100_000 else "**missed**")]


def chart(run, png):
    # Loaded here: the rest of the report needs no plotting.
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    summary = run["summary"]
    figure, axes = plt.subplots(1, 2, figsize=(12, 4.8), sharey=True)
    for axis, (job, title) in zip(axes, JOBS):
        series = [BASELINES[job]] + FLOORS.get(job, []) + TOOLS
        width = 0.8 / len(series)
        for index, (tool, name) in enumerate(series):
            heights = [median(summary, size, tool, job) or 0 for size in SIZES]
            positions = [i + (index - (len(series) - 1) / 2) * width for i in range(len(SIZES))]
            bars = axis.bar(positions, heights, width, label=name.split(":")[0].split(" (")[0],
                            color=COLOURS[tool])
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
        axis.legend(fontsize=7, frameon=False, loc="upper left")
    axes[0].set_ylabel("seconds (median, log scale)")
    figure.tight_layout()
    os.makedirs(os.path.dirname(png), exist_ok=True)
    figure.savefig(png, dpi=100)


def report(run, spell, batch, office, startup, png_relative, office_section):
    untouched = all(run["sources_untouched"].values())
    lines = [
        "# Performance: titlepage-cli beside the tools a user would otherwise pick",
        "",
        "Written by `bench/compare` on %s. Figures are medians; every ratio is against the "
        "line its target names, measured in the same run: the parallel floor of the same save "
        "for set, a program that does nothing (`true`) for show, the floor of the same batch "
        "for batch, LibreOffice alone doing the same job for the `.doc` set; the tables also "
        "give `cp` of the document into a new file. %s" % (
            datetime.date.today().isoformat(), runs_text(run)),
        "",
        "Machine: " + machine_line(run["machine"]) + (
            " The machine was shared with other work while it ran: absolute times are noisy, "
            "the ratios within a round less so." if max(run["machine"]["load"]) >= 1 else ""),
        "",
        "Documents: `bench/make_documents.py` (title page, headers, the GOST stamp in the "
        "footer, chapters of text, tables, pictures) and, by the same generator, "
        "`bench/compare_documents.py`: the small document's text with 150 small pictures "
        "(%d zip entries) for show, and a %s document (twice the text and the pictures of "
        "large) for the peak memory of set. Values: the eleven editable fields as a user types "
        "them (persons in lower case) for titlepage-cli, which normalises them and derives the "
        "other 19; the peers get the resulting 30 values ready-made." % (
            run["entries"]["entries"], size_text(run["sizes"]["huge"])),
        "",
        "## Targets",
        "",
    ]
    lines += targets_table(targets(run, batch, office))
    lines += ["", "![Job times per tool and size, log scale](%s)" % png_relative, "",
              "## Times", ""]
    lines += time_tables(run)
    lines += [
        "How each tool does the job:",
        "",
        "- **titlepage-cli**: `titlepage-cli set FILE KEY=VALUE…` (fields 1 to 11; it writes "
        "all 30 properties, refreshes every DOCPROPERTY field and saves) and "
        "`titlepage-cli show FILE --json`, each a whole process.",
        "- **parallel floor** (`bench/ParallelFloor.cpp`, `bench_floor_parallel`): the save "
        "of set without the XML, in place, on 8 threads: the unchanged entries copied into a "
        "new file beside the document with `copy_file_range` on the main thread while the "
        "others inflate the parts titlepage-cli rewrites and deflate them again at level 1 in "
        "256 KiB blocks; the rewritten entries after them, a new central directory, fsync, "
        "rename over the document, fsync of the folder and the close of the old file (which "
        "frees its blocks). It does not parse or change the XML. It works on a fresh copy "
        "each time, like set.",
        "- **one-thread floor** (`bench/JobFloor.cpp`, `bench_floor`): a copy into a new file "
        "as cp does, the same parts inflated, checked and deflated again on one thread, fsync "
        "of the file and its folder; for comparison with earlier reports.",
        "- **python-docx**: a whole Python process that opens the document, edits the custom "
        "properties part through the package and part objects (python-docx has no API for "
        "custom properties) and saves. It has no notion of fields: **it cannot refresh the "
        "DOCPROPERTY results**, so its set job does less than the others. Its read job parses "
        "the same part.",
        "- **LibreOffice, client call in a running office**: soffice headless started once "
        "(private profile, named pipe, no network port) and warmed up by one untimed job; the "
        "time of one call of the UNO client, between the rounds of the other tools: load, the "
        "30 user-defined properties through `getDocumentProperties().getUserDefinedProperties()`, "
        "`refresh()` of `getTextFields()`, `store()`, `close()`. Start-up and the client's own "
        "process start are not included: it does less than a whole process.",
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
        "Peak resident memory of whole processes from %d more rounds under GNU time (`%%M`, "
        "the largest of them; for LibreOffice cold its largest process, soffice.bin), never "
        "from the timed rounds. For LibreOffice running: `VmHWM` of soffice.bin at the end, "
        "after every document (start-up included), in the large column." % run["runs"]["memory"],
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
    lines += ["", "Case switches kept: DOCPROPERTY fields with `\\* Upper`, `Lower`, `FirstCap` "
              "or `Caps` in the saved document, of those in the original. A tool that drops the "
              "switch leaves the field's case to the plain value on its next refresh."]
    lines += ["", "## Batch", ""]
    lines += batch_lines(batch)
    lines += ["", "## `.doc` through LibreOffice", ""]
    lines += office_lines(office)
    lines += ["", "## Window", ""]
    lines += startup_lines(startup)
    lines += ["", "## Spelling", ""]
    lines += spell_lines(spell)
    lines += ["", office_section or "\n".join([
        OFFICE_BEGIN, "## Офисный модуль", "",
        "The figures of titlepage-cli over LibreOffice (the office backend) are written here "
        "by that backend's own benchmark; bench/compare keeps this section as it finds it.",
        OFFICE_END])]
    lines.append("")
    return "\n".join(lines)


def decimal(text):
    return text.replace(".", ",")


def russian_seconds(value):
    return decimal(seconds_text(value)).replace("ms", "мс").replace(" s", " с")


def russian_size(size):
    return decimal(size_text(size)).replace("MB", "МБ").replace("KB", "КБ")


def readme_section(run, batch, office, startup):
    """The README's figures, in Russian: every target with its figure, the floors, the peers
    and the window."""
    summary = run["summary"]
    names = {size: russian_size(run["sizes"][size]) for size in SIZES}
    lines = [SPEED_BEGIN,
             "Цели и то, что намерено последним прогоном `bench/compare` (%s, коммит %s; "
             "средняя нагрузка машины %s в начале): медианы %d перемежающихся раундов; каждая "
             "программа запускается одинаково (`posix_spawn`, вывод в `/dev/null`, перед "
             "каждым шагом — свежая копия и `sync`, не в счёт времени); каждое отношение — к "
             "линии, которую называет цель, в том же прогоне; цифра в пределах 10 %% от линии "
             "— медиана трёх измерений." % (
                 datetime.date.today().isoformat(), run["machine"]["commit"],
                 decimal("%.1f" % run["machine"]["load"][0]), run["runs"]["whole"]), "",
             "| Цель | Намерено | Выполнена |", "|---|---|---|"]
    for _, target, _, figure, met in targets(run, batch, office):
        lines.append("| %s | %s | %s |" % (target, figure, verdict(met, "да", "**нет**")))
    lines += ["", "Нижние границы работы `set` в том же прогоне: параллельная (сохранение на "
              "месте, 8 потоков: неизменные части копирует ядро, переписываемые распаковываются "
              "и заново сжимаются блоками по 256 КиБ рядом с копированием, fsync, rename, "
              "fsync папки) — линия целей `set`; однопоточная (копия в новый файл):", "",
              "| Документ | cp | параллельная граница | однопоточная граница | titlepage-cli set "
              "| set / параллельная граница |", "|---|---:|---:|---:|---:|---:|"]
    for size in SIZES:
        parallel = median(summary, size, "floor-par", "set")
        ours = median(summary, size, "titlepage", "set")
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            names[size], russian_seconds(median(summary, size, "cp", "set")),
            russian_seconds(parallel), russian_seconds(median(summary, size, "floor", "set")),
            russian_seconds(ours), decimal(ratio_text(ours, parallel))))
    lines += ["", "Рядом с другими программами (× `cp` для записи, × `true` для чтения; "
              "документы %s):" % " / ".join(names[size] for size in SIZES), "",
              "| Задача | titlepage-cli | LibreOffice, вызов в уже запущенном офисе | "
              "python-docx |", "|---|---:|---:|---:|"]
    for job, title, base in (("set", "записать 30 свойств, обновить поля, сохранить", "cp"),
                             ("show", "прочитать 30 свойств", "true")):
        cells = [title]
        for tool in ("titlepage", "lo-warm", "python-docx"):
            cells.append(" / ".join(decimal(ratio_text(median(summary, size, tool, job),
                                                       median(summary, size, base, job)))
                                    for size in SIZES))
        cells[-1] += " (поля не обновляет)" if job == "set" else ""
        lines.append("| " + " | ".join(cells) + " |")
    lines += ["", "Вызов LibreOffice не включает запуск ни офиса, ни процесса клиента: он "
              "делает меньше, чем целый процесс titlepage-cli."]
    if startup:
        lines += ["", "Запуск окна (без цели): %s до показа окна против %s у пустого окна Qt "
                  "(%s) и %s у окна с одной надписью и одним полем ввода; процесс завершается "
                  "через %s после закрытия окна (цель ≤ 0,1 с — %s)." % (
                      russian_seconds(startup["titlepage_us"] / 1e6),
                      russian_seconds(startup["baseline_us"] / 1e6),
                      decimal("%.2f×" % (startup["titlepage_us"] / startup["baseline_us"])),
                      russian_seconds(startup["baseline_text_us"] / 1e6),
                      russian_seconds(startup["titlepage_end_us"] / 1e6),
                      "выполнена" if startup["titlepage_end_us"] <= 100_000 else "**не выполнена**")]
    lines.append(SPEED_END)
    return "\n".join(lines)


def load_optional(path):
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def kept_office_section(markdown):
    if not os.path.exists(markdown):
        return None
    with open(markdown, encoding="utf-8") as f:
        text = f.read()
    found = re.search(re.escape(OFFICE_BEGIN) + ".*?" + re.escape(OFFICE_END), text, re.S)
    return found.group(0) if found else None


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    out_dir, markdown, png, readme = argv
    with open(os.path.join(out_dir, "run.json"), encoding="utf-8") as f:
        run = json.load(f)
    spell = load_optional(os.path.join(out_dir, "spell.json"))
    batch = load_optional(os.path.join(out_dir, "batch.json"))
    startup = load_optional(os.path.join(out_dir, "startup.json"))
    office = load_optional(os.path.join(out_dir, "office.json"))
    chart(run, png)
    relative = os.path.relpath(png, os.path.dirname(os.path.abspath(markdown)))
    office_section = kept_office_section(markdown)
    with open(markdown, "w", encoding="utf-8") as f:
        f.write(report(run, spell, batch, office, startup, relative, office_section))
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = readme_section(run, batch, office, startup)
    pattern = re.compile(re.escape(SPEED_BEGIN) + ".*?" + re.escape(SPEED_END), re.S)
    if not pattern.search(text):
        raise SystemExit("compare_report: %s has no %s … %s section" % (readme, SPEED_BEGIN,
                                                                        SPEED_END))
    with open(readme, "w", encoding="utf-8") as f:
        f.write(pattern.sub(lambda _: section, text))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
