#!/usr/bin/python3
"""Spelling side by side: `titlepage-cli spell` against the `hunspell` command, both with the
Russian and the English dictionary.

  compare_spell.py CLI OUT.json [--runs N]

Inputs, made deterministically here from the Russian dictionary's own word list:
  - a text of 10,000 words, all of which hunspell accepts, in sentences;
  - 100 misspelled words (a dictionary word with two neighbouring letters swapped, kept only
    when hunspell rejects it), one per line.
Measured, medians of whole-process runs:
  - load: a run on one correct word (start-up plus dictionary loading);
  - check rate: the text, minus the load time, in words per second;
  - suggestion: the misspelled words with suggestions, minus the load time, per word.
hunspell runs as `hunspell -d ru_RU,en_US -l` for checking (prints the rejected words) and
`-a` for suggestions. When CLI has no `spell` command, our side is skipped with a message.
"""

import json
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

DICTIONARY = "/usr/share/hunspell/ru_RU.dic"
DICTIONARIES = "ru_RU,en_US"
TEXT_WORDS = 10_000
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
    text = " ".join(sentences) + "\n"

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
    """Wall seconds of one whole process with its input from a file; and its output."""
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        result = subprocess.run(argv, stdin=stdin, capture_output=True, env=env)
        elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (" ".join(argv), result.returncode,
                                                      result.stderr.decode(errors="replace")))
    return elapsed, result.stdout.decode("utf-8", errors="replace")


def median_run(argv, stdin_path, runs, env=None):
    times, output = [], ""
    for _ in range(runs):
        elapsed, output = timed(argv, stdin_path, env)
        times.append(elapsed)
    return statistics.median(times), output


def reported(output, words):
    """How many of the given words the output names as a word of its own."""
    named = set(re.findall(r"[\w-]+", output))
    return sum(1 for word in words if word in named)


def measure(name, check, suggest, files, misspelled, runs, env=None):
    load, _ = median_run(check, files["one"], runs, env)
    text_time, text_out = median_run(check, files["text"], runs, env)
    suggest_time, suggest_out = median_run(suggest, files["misspelled"], runs, env)
    text_words = files["text_words"]
    return {
        "tool": name,
        "load_s": load,
        "text_s": text_time,
        "words_per_s": text_words / max(text_time - load, 1e-6),
        "suggest_s": suggest_time,
        "per_suggestion_s": max(suggest_time - load, 0.0) / len(misspelled),
        "text_flagged": len(set(re.findall(r"[\w-]+", text_out)) & files["text_set"]),
        "misspelled_found": reported(suggest_out, misspelled),
    }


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
        files = {"one": os.path.join(work, "one.txt"), "text": os.path.join(work, "text.txt"),
                 "misspelled": os.path.join(work, "misspelled.txt"), "text_words": text_words,
                 "text_set": set(re.findall(r"[\w-]+", text))}
        for key, content in (("one", "слово\n"), ("text", text),
                             ("misspelled", "\n".join(misspelled) + "\n")):
            with open(files[key], "w", encoding="utf-8") as f:
                f.write(content)
        hunspell = ["hunspell", "-d", DICTIONARIES, "-i", "UTF-8"]
        results["hunspell"] = measure("hunspell", hunspell + ["-l"], hunspell + ["-a"], files,
                                      misspelled, runs, HUNSPELL_ENV)
        if has_spell_command(cli):
            ours = [cli, "spell"]
            results["titlepage"] = measure("titlepage-cli spell", ours, ours, files,
                                           misspelled, runs)
        else:
            results["titlepage"] = None
            print("compare_spell: titlepage-cli has no spell command yet; our side skipped",
                  file=sys.stderr)
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(results, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
