#!/usr/bin/python3
"""Spelling side by side: `titlepage-cli spell` against libhunspell called directly
(bench_hunspell, the like-for-like baseline: the same library and dictionaries) and against
the `hunspell` command, all with the Russian and the English dictionary.

  compare_spell.py CLI OUT.json [--runs N]

Inputs, made deterministically here from the Russian dictionary's own word list:
  - a text of 50,000 different words, all of which hunspell accepts, in sentences (one a line for
    hunspell, blanks between them for titlepage-cli, whose tokenizer keeps line breaks);
  - 100 misspelled words (a dictionary word with two neighbouring letters swapped, kept only
    when hunspell rejects it), separated by blanks.
Measured, medians of whole-process runs that alternate between the three, round by round:
  - load: a run on one correct word (start-up plus dictionary loading);
  - check rate: the text, minus the load time, in words per second;
  - suggestion: the misspelled words with suggestions, minus the load time, per word.
hunspell runs as `hunspell -d ru_RU,en_US -l` for checking (prints the rejected words) and
`-a` for suggestions; bench_hunspell (beside CLI) as `check` and `suggest`, on the same input
as titlepage-cli. When CLI has no `spell` command, our side is skipped with a message.
"""

import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_launch import spawn_wall  # noqa: E402

DICTIONARY = "/usr/share/hunspell/ru_RU.dic"
DICTIONARIES = "ru_RU,en_US"
TEXT_WORDS = 50_000
MISSPELLED_WORDS = 100
SEED = 20170
HUNSPELL_ENV = dict(os.environ, LC_ALL="C.UTF-8")
_WORD = re.compile(r"^[а-яё]{3,}$")


def dictionary_words():
    with open(DICTIONARY, encoding="utf-8") as f:
        next(f)  # the word count
        stems = (line.split("/", 1)[0].strip() for line in f)
        return sorted({stem for stem in stems if _WORD.match(stem)})


def hunspell_rejects(words):
    """The subset of words that hunspell does not accept."""
    result = subprocess.run(["hunspell", "-d", DICTIONARIES, "-i", "UTF-8", "-l"],
                            input="\n".join(words) + "\n", capture_output=True, text=True,
                            env=HUNSPELL_ENV, check=True)
    return set(result.stdout.split())


def make_inputs(rng):
    words = dictionary_words()
    picked = rng.sample(words, TEXT_WORDS + TEXT_WORDS // 5)
    rejected = hunspell_rejects(picked)
    picked = [word for word in picked if word not in rejected][:TEXT_WORDS]
    sentences, index = [], 0
    while index < len(picked):
        length = rng.randint(6, 14)
        sentence = picked[index:index + length]
        index += length
        sentences.append(" ".join([sentence[0].capitalize()] + sentence[1:]) + ".")
    text = " ".join(sentences)

    long_words = [word for word in words if len(word) >= 7]
    candidates = []
    for word in rng.sample(long_words, MISSPELLED_WORDS * 3):
        at = rng.randrange(1, len(word) - 2)
        swapped = word[:at] + word[at + 1] + word[at] + word[at + 2:]
        if swapped != word:
            candidates.append(swapped)
    rejected = hunspell_rejects(candidates)
    misspelled = [word for word in candidates if word in rejected][:MISSPELLED_WORDS]
    return text, len(picked), misspelled


def timed(argv, stdin_path, env=None):
    """Wall seconds of one whole process with its input from a file, started as every timed
    program is (compare_launch.py: posix_spawn, outputs on /dev/null).

    Exit code 1 is titlepage-cli's answer "misspelled words found", not a failure."""
    return spawn_wall(argv, stdin=stdin_path, allowed=(0, 1), env=env)


def output_of(argv, stdin_path, env=None):
    """What one more, untimed run of the process prints."""
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run(argv, stdin=stdin, capture_output=True, env=env)
    if result.returncode not in (0, 1):
        raise RuntimeError("%s exited with %d: %s" % (" ".join(argv), result.returncode,
                                                      result.stderr.decode(errors="replace")))
    return result.stdout.decode("utf-8", errors="replace")


def reported(output, words):
    """How many of the given words the output names as a word of its own."""
    named = set(re.findall(r"[\w-]+", output))
    return sum(1 for word in words if word in named)


def hunspell_suggestions(output):
    """{word: suggestions} from `hunspell -a`: "& word count offset: a, b" or "# word offset"."""
    found = {}
    for line in output.splitlines():
        if line.startswith("& "):
            head, _, tail = line.partition(": ")
            found[head.split()[1]] = [item.strip() for item in tail.split(",") if item.strip()]
        elif line.startswith("# "):
            found[line.split()[1]] = []
    return found


def titlepage_suggestions(output):
    """{word: suggestions} from titlepage-cli spell: "word: a, b" or "word:"."""
    found = {}
    for line in output.splitlines():
        head, colon, tail = line.partition(":")
        if colon:
            found[head.strip()] = [item.strip() for item in tail.split(",") if item.strip()]
    return found


def measure(sides, text_words, misspelled, runs):
    """sides: {key: (name, check argv, suggest argv, files, env)}. Every round runs each side
    once on each input, so that the machine's slow spells touch all of them alike."""
    times = {key: {"one": [], "text": [], "misspelled": []} for key in sides}
    outputs = {key: {} for key in sides}
    for _ in range(runs):
        for key, (_, check, suggest, files, env) in sides.items():
            for name, argv in (("one", check), ("text", check), ("misspelled", suggest)):
                times[key][name].append(timed(argv, files[name], env))
    for key, (_, check, suggest, files, env) in sides.items():
        for name, argv in (("text", check), ("misspelled", suggest)):
            outputs[key][name] = output_of(argv, files[name], env)
    results = {}
    for key, (name, _, _, _, _) in sides.items():
        load = statistics.median(times[key]["one"])
        text_time = statistics.median(times[key]["text"])
        suggest_time = statistics.median(times[key]["misspelled"])
        results[key] = {
            "tool": name,
            "load_s": load,
            "text_s": text_time,
            # None when checking the text took no longer than the load: below the noise.
            "words_per_s": text_words / (text_time - load) if text_time > load else None,
            "suggest_s": suggest_time,
            "per_suggestion_s": max(suggest_time - load, 0.0) / len(misspelled),
            # Each lists one rejected word per line when checking.
            "text_flagged": sum(1 for line in outputs[key]["text"].splitlines() if line.strip()),
            "misspelled_found": reported(outputs[key]["misspelled"], misspelled),
            "suggest_output": outputs[key]["misspelled"],
        }
    return results


def has_spell_command(cli):
    if not os.access(cli, os.X_OK):
        return False
    result = subprocess.run([cli, "spell", "--help"], capture_output=True)
    return result.returncode == 0


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--runs"):
        sys.stderr.write(__doc__)
        return 2
    cli, out_path = argv[0], argv[1]
    runs = int(argv[3]) if len(argv) == 4 else 5
    text, text_words, misspelled = make_inputs(random.Random(SEED))
    results = {"text_words": text_words, "misspelled": len(misspelled), "runs": runs,
               "sample": misspelled[:5]}
    with tempfile.TemporaryDirectory(prefix="compare-spell-") as work:
        def write(name, content):
            path = os.path.join(work, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(content)
            return path

        # Blanks between the words and no line break at the end for titlepage-cli: its
        # tokenizer, like the window's, keeps a line break inside a word. The hunspell command
        # gets one sentence a line: it cuts a long line into pieces of its buffer's size, even
        # inside a letter, and then reports the fragments.
        ours_files = {"one": write("one.txt", "слово"), "text": write("text.txt", text),
                      "misspelled": write("misspelled.txt", " ".join(misspelled))}
        hunspell_files = dict(ours_files, text=write("text-lines.txt",
                                                     text.replace(". ", ".\n") + "\n"))
        hunspell = ["hunspell", "-d", DICTIONARIES, "-i", "UTF-8"]
        direct = os.path.join(os.path.dirname(os.path.abspath(cli)), "bench_hunspell")
        sides = {"hunspell": ("hunspell command", hunspell + ["-l"], hunspell + ["-a"],
                              hunspell_files, HUNSPELL_ENV),
                 "direct": ("libhunspell, direct calls", [direct, "check"],
                            [direct, "suggest"], ours_files, None)}
        if has_spell_command(cli):
            ours = [cli, "spell"]
            sides["titlepage"] = ("titlepage-cli spell", ours, ours, ours_files, None)
        else:
            print("compare_spell: titlepage-cli has no spell command yet; our side skipped",
                  file=sys.stderr)
        results.update(measure(sides, text_words, misspelled, runs))
        results.setdefault("titlepage", None)
        if results["titlepage"]:
            theirs = hunspell_suggestions(results["hunspell"]["suggest_output"])
            mine = titlepage_suggestions(results["titlepage"]["suggest_output"])
            results["same_first_suggestion"] = sum(
                1 for word in misspelled
                if word in theirs and word in mine and theirs[word][:1] == mine[word][:1])
            results["same_suggestions"] = sum(
                1 for word in misspelled
                if word in theirs and word in mine and theirs[word] == mine[word])
    for side in ("hunspell", "direct", "titlepage"):
        if results.get(side):
            results[side].pop("suggest_output")
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(results, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    # A stop request unwinds like an error: started processes are killed, offices closed.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    sys.exit(main(sys.argv[1:]))
