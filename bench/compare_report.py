#!/usr/bin/python3
"""Writes docs/performance.md, docs/images/performance.png and the figures of the README's
section «Скорость» from what compare_run.py, compare_spell.py, batch.sh and startup.sh
measured in one run of bench/compare.

  compare_report.py OUT_DIR MARKDOWN PNG README

OUT_DIR holds run.json, spell.json, batch.json and startup.json. A section of MARKDOWN between
the markers OFFICE_BEGIN and OFFICE_END (the office backend's figures, written by its own
benchmark) is kept as it is; the README's text between SPEED_BEGIN and SPEED_END is replaced.
"""

import datetime
import json
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SIZES = ["small", "medium", "large"]
TOOLS = [
    ("titlepage", "titlepage-cli"),
    ("python-docx", "python-docx"),
    ("lo-warm", "LibreOffice, client call in a running office"),
    ("lo-cold", "LibreOffice, cold"),
]
# Per job: the baseline its targets name, and the floor measured beside it.
BASELINES = {"set": ("cp", "cp SRC NEW (baseline)"), "show": ("true", "true (baseline: a "
                                                                        "program that does nothing)")}
FLOORS = {"set": ("floor", "floor: copy + inflate, deflate (level 1) of the rewritten parts + fsync, one thread")}
COLOURS = {"cp": "#9e9e9e", "true": "#9e9e9e", "floor": "#616161", "titlepage": "#1b5e20",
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
    return ("Medians of %d rounds. In each round every tool runs once on every document, in an "
            "order shuffled per round, so that a slow spell of the shared machine touches all "
            "alike. Every whole process is started the same way (`subprocess.run` of its command "
            "line, no wrapper), after a sync that is not timed; set runs on a fresh copy each "
            "time (the copying is not timed: a set that changes nothing writes nothing). "
            "LibreOffice running is timed inside its client, between the same rounds; "
            "LibreOffice cold runs on %s only (a run on the large document takes over 30 s)." % (
                run["runs"]["whole"], " and ".join(run["runs"]["lo-cold-sizes"])))


def time_tables(run):
    summary, sizes = run["summary"], run["sizes"]
    lines = []
    for job, title in JOBS:
        base_tool, base_name = BASELINES[job]
        header = "| Tool | " + " | ".join(
            "%s (%s) | ×%s" % (size, size_text(sizes[size]), base_tool) for size in SIZES) + " |"
        lines += ["### Job: %s" % title, "", header, "|---|" + "---:|---:|" * len(SIZES)]
        rows = [(base_tool, base_name)]
        if job in FLOORS:
            rows.append(FLOORS[job])
        rows += TOOLS
        for tool, name in rows:
            cells = [name]
            for size in SIZES:
                value = median(summary, size, tool, job)
                cells += [seconds_text(value),
                          ratio_text(value, median(summary, size, base_tool, job))]
            lines.append("| " + " | ".join(cells) + " |")
        lines.append("")
    lines += ["titlepage-cli set against the floor of the same run (the floor is what any "
              "program that rewrites these parts and saves them durably on one thread cannot "
              "skip; titlepage-cli deflates on several threads, so it may go below it):", "",
              "| Document | floor | ×cp | titlepage-cli set | ×floor | rewritten parts |",
              "|---|---:|---:|---:|---:|---|"]
    for size in SIZES:
        floor = median(summary, size, "floor", "set")
        ours = median(summary, size, "titlepage", "set")
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            size, seconds_text(floor), ratio_text(floor, median(summary, size, "cp", "set")),
            seconds_text(ours), ratio_text(ours, floor),
            ", ".join("`%s`" % name for name in run["floor_entries"][size])))
    lines.append("")
    return lines


def memory_table(run):
    summary = run["summary"]
    lines = ["| Tool | " + " | ".join("%s set | %s show" % (s, s) for s in SIZES) + " |",
             "|---|" + "---:|---:|" * len(SIZES)]
    cells = ["cp"]
    for size in SIZES:
        cells += [mib(peak(summary, size, "cp", "set")), ""]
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


def targets(run, batch, startup):
    """[(target, target in Russian, figure, figure in Russian, met)] for every target of the
    project, in its order."""
    summary = run["summary"]

    def ratio(size, tool="titlepage", job="set", base="cp"):
        value, baseline = median(summary, size, tool, job), median(summary, size, base, job)
        return value / baseline if value and baseline else None

    rows = []
    russian_sizes = {"small": "маленьком", "medium": "среднем", "large": "большом"}
    for size, limit in (("small", 3), ("medium", 8), ("large", 4)):
        value = ratio(size)
        rows.append(("set on %s ≤ %d × cp" % (size, limit),
                     "set на %s документе ≤ %d × cp" % (russian_sizes[size], limit),
                     "%.2f×" % value, "%.2f×" % value, value <= limit))
    shows = {size: median(summary, size, "titlepage", "show") for size in SIZES}
    slowest = max(shows.values())
    each = ", ".join("%s %s" % (size, seconds_text(shows[size])) for size in SIZES)
    rows.append(("show ≤ 3 ms on every size", "show ≤ 3 мс на любом документе",
                 "slowest %s (%s)" % (seconds_text(slowest), each),
                 "%s / %s / %s" % tuple(seconds_text(shows[size]).replace("ms", "мс")
                                        for size in SIZES), slowest <= 0.003))
    rows.append(("show on large ≤ 1.5 × show on small",
                 "show на большом ≤ 1.5 × show на маленьком",
                 "%.2f×" % (shows["large"] / shows["small"]),
                 "%.2f×" % (shows["large"] / shows["small"]),
                 shows["large"] <= 1.5 * shows["small"]))
    memory = peak(summary, "large", "titlepage", "set")
    rows.append(("peak memory of set on large ≤ 80 MiB",
                 "пиковая память set на большом ≤ 80 МиБ", mib(memory),
                 mib(memory).replace("MiB", "МиБ"), memory <= 80 * 1024))
    if batch:
        share = batch["speedup"] / batch["cores"]
        rows.append(("batch of %s small documents: speed-up ≥ 0.6 × the cores" %
                     f"{batch['copies']:,}",
                     "batch на %d маленьких документах: ускорение ≥ 0.6 × число ядер" %
                     batch["copies"],
                     "%.2f× on %d cores = %.2f × the cores" % (batch["speedup"], batch["cores"],
                                                              share),
                     "%.2f× на %d ядрах = %.2f × число ядер" % (batch["speedup"],
                                                              batch["cores"], share),
                     share >= 0.6))
        if "floor_s" in batch:
            rows.append(("batch of %s small documents on all cores ≤ 1.3 × its floor" %
                         f"{batch['copies']:,}",
                         "batch на %d маленьких документах на всех ядрах ≤ 1.3 × его предел" %
                         batch["copies"],
                         "%.2f× (%.3f s against %.3f s)" % (batch["floor_ratio"], batch["all_s"],
                                                            batch["floor_s"]),
                         "%.2f× (%.3f с против %.3f с)" % (batch["floor_ratio"], batch["all_s"],
                                                            batch["floor_s"]),
                         batch["floor_ratio"] <= 1.3))
    if startup:
        start = startup["titlepage_us"] / startup["baseline_us"]
        rows.append(("window start ≤ 1.5 × a bare Qt window",
                     "запуск окна ≤ 1.5 × пустое окно Qt",
                     "%.2f× (%.1f ms against %.1f ms)" % (
                         start, startup["titlepage_us"] / 1000, startup["baseline_us"] / 1000),
                     "%.2f× (%.1f мс против %.1f мс)" % (
                         start, startup["titlepage_us"] / 1000, startup["baseline_us"] / 1000),
                     start <= 1.5))
        end = startup["titlepage_end_us"] / 1e6
        slowest_end = seconds_text(startup["titlepage_end_max_us"] / 1e6)
        rows.append(("the process ends ≤ 0.1 s after its window closed",
                     "процесс завершается ≤ 0.1 с после закрытия окна",
                     "%s (slowest %s)" % (seconds_text(end), slowest_end),
                     "%s (самое долгое %s)" % (seconds_text(end).replace("ms", "мс"),
                                               slowest_end.replace("ms", "мс")),
                     end <= 0.1))
    return rows


def targets_table(rows):
    lines = ["| Target | Measured | Met |", "|---|---:|---|"]
    for target, _, figure, _, met in rows:
        lines.append("| %s | %s | %s |" % (target, figure, "yes" if met else "**no**"))
    return lines


def batch_lines(batch):
    if batch is None:
        return ["Not measured."]
    return ["`titlepage-cli batch` on %s copies of `examples/diploma.docx` (fresh copies before "
            "each run, untimed), one job against all %d, alternating, medians of %d rounds; "
            "load average %.1f when it began." % (f"{batch['copies']:,}", batch["cores"],
                                                  batch["rounds"], batch["load"]), "",
            "| Jobs | Seconds | Documents/s |", "|---:|---:|---:|",
            "| 1 | %.2f | %.0f |" % (batch["one_s"], batch["copies"] / batch["one_s"]),
            "| %d | %.2f | %.0f |" % (batch["cores"], batch["all_s"],
                                     batch["copies"] / batch["all_s"])] + (
        ["| floor (`bench_batch_floor`), %d | %.3f | %.0f |" % (
            batch["cores"], batch["floor_s"], batch["copies"] / batch["floor_s"])]
        if "floor_s" in batch else []) + [
            "", "Speed-up %.2f× = %.2f × the cores." % (batch["speedup"],
                                                       batch["speedup"] / batch["cores"])] + (
        ["The floor does the same work on all cores: the entries batch rewrites (%s) inflated "
         "and deflated again, each new file written without a name, fsynced, named and renamed "
         "over its document, one sync of the folder at the end; batch takes %.2f× its time."
         % (", ".join("`%s`" % name for name in batch["floor_entries"]), batch["floor_ratio"])]
        if "floor_s" in batch else [])


def startup_lines(startup):
    if startup is None:
        return ["Not measured."]
    return ["`bench/startup.sh` under Xvfb, %d alternating runs, medians: from starting the "
            "process until its window is mapped, and from the window's closing (a window "
            "manager's close request a second after it came up) until the process has ended."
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
                startup["titlepage_end_us"] / 1000, startup["titlepage_end_max_us"] / 1000)]


def chart(run, png):
    summary = run["summary"]
    figure, axes = plt.subplots(1, 2, figsize=(12, 4.8), sharey=True)
    for axis, (job, title) in zip(axes, JOBS):
        series = [BASELINES[job]] + ([FLOORS[job]] if job in FLOORS else []) + TOOLS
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


def report(run, spell, batch, startup, png_relative, office_section):
    untouched = all(run["sources_untouched"].values())
    lines = [
        "# Performance: titlepage-cli beside the tools a user would otherwise pick",
        "",
        "Written by `bench/compare` on %s. Figures are medians; every ratio is against the "
        "baseline its target names, measured in the same run: `cp` of the document into a new "
        "file for set, a program that does nothing (`true`) for show. %s" % (
            datetime.date.today().isoformat(), runs_text(run)),
        "",
        "Machine: " + machine_line(run["machine"]) + " The machine was shared with other "
        "builds while it ran: absolute times are noisy, the ratios within a round less so.",
        "",
        "Documents: `bench/make_documents.py` (title page, headers, the GOST stamp in the "
        "footer, chapters of text, tables, pictures). Values: the eleven editable fields as a "
        "user types them (persons in lower case) for titlepage-cli, which normalises them and "
        "derives the other 19; the peers get the resulting 30 values ready-made.",
        "",
        "## Targets",
        "",
    ]
    lines += targets_table(targets(run, batch, startup))
    lines += ["", "![Job times per tool and size, log scale](%s)" % png_relative, "",
              "## Times", ""]
    lines += time_tables(run)
    lines += [
        "How each tool does the job:",
        "",
        "- **titlepage-cli**: `titlepage-cli set FILE KEY=VALUE…` (fields 1 to 11; it writes "
        "all 30 properties, refreshes every DOCPROPERTY field and saves) and "
        "`titlepage-cli show FILE --json`, each a whole process.",
        "- **floor** (`bench/JobFloor.cpp`): one process on one thread that copies the file "
        "as cp does, inflates and checks the parts titlepage-cli rewrites, deflates them again "
        "at level 1 and fsyncs the new file and its folder. It does not parse or change the "
        "XML. Replacing the document (rather than writing a new file) also makes the kernel "
        "free the old file's pages when it is closed, which neither cp nor the floor pays.",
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


def readme_section(run, batch, startup):
    """The README's figures, in Russian: every target with its figure, then the peers."""
    summary = run["summary"]
    names = {"small": "35 КБ", "medium": "3,2 МБ", "large": "48,5 МБ"}
    lines = [SPEED_BEGIN,
             "Цели и то, что намерено последним прогоном `bench/compare` (%s, коммит %s; машину "
             "в это время делили другие сборки, средняя нагрузка %s): медианы %d "
             "перемежающихся раундов, каждая программа запускается одинаково, `set` — на "
             "свежей копии; отношения — к `cp` того же файла в новый файл и к запуску "
             "программы, которая ничего не делает (`true`), в том же прогоне." % (
                 datetime.date.today().isoformat(), run["machine"]["commit"],
                 decimal("%.1f" % run["machine"]["load"][0]), run["runs"]["whole"]), "",
             "| Цель | Намерено | Выполнена |", "|---|---:|---|"]
    for _, target, _, figure, met in targets(run, batch, startup):
        lines.append("| %s | %s | %s |" % (decimal(target), decimal(figure),
                                             "да" if met else "**нет**"))
    lines += ["", "Нижняя граница работы `set` (скопировать файл, распаковать и заново сжать "
              "переписываемые части, fsync; один поток), в том же прогоне:", "",
              "| Документ | cp | граница | граница / cp | titlepage-cli set | set / граница |",
              "|---|---:|---:|---:|---:|---:|"]
    for size in SIZES:
        cp = median(summary, size, "cp", "set")
        floor = median(summary, size, "floor", "set")
        ours = median(summary, size, "titlepage", "set")
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            names[size], russian_seconds(cp), russian_seconds(floor),
            decimal(ratio_text(floor, cp)), russian_seconds(ours),
            decimal(ratio_text(ours, floor))))
    lines += ["", "Рядом с другими программами (× `cp` для записи, × `true` для чтения; "
              "документы 35 КБ / 3,2 МБ / 48,5 МБ):", "",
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
              "делает меньше, чем целый процесс titlepage-cli.", SPEED_END]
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
    chart(run, png)
    relative = os.path.relpath(png, os.path.dirname(os.path.abspath(markdown)))
    office_section = kept_office_section(markdown)
    with open(markdown, "w", encoding="utf-8") as f:
        f.write(report(run, spell, batch, startup, relative, office_section))
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = readme_section(run, batch, startup)
    pattern = re.compile(re.escape(SPEED_BEGIN) + ".*?" + re.escape(SPEED_END), re.S)
    if not pattern.search(text):
        raise SystemExit("compare_report: %s has no %s … %s section" % (readme, SPEED_BEGIN,
                                                                        SPEED_END))
    with open(readme, "w", encoding="utf-8") as f:
        f.write(pattern.sub(lambda _: section, text))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
