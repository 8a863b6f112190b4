"""The performance targets bench/compare measures, each with its line, and the rule for the
ones close to it: a figure within NEAR of its line is measured three times and reported as
the median of the three, so that one noisy measurement does not decide met or missed.
"""

import statistics
from dataclasses import dataclass

NEAR = 0.10
REPEATS = 3


@dataclass(frozen=True)
class Target:
    key: str
    text: str           # the target in English, for docs/performance.md
    russian: str        # the same in Russian, for the README
    limit: float
    at_least: bool = False  # True: the figure must reach the limit; False: stay at or under it
    unit: str = "×"     # "×" a ratio, "MiB" peak memory, "rows/s" a rate

    def met(self, figure):
        return figure >= self.limit if self.at_least else figure <= self.limit

    def near(self, figure):
        # Rounded, so that a figure exactly 10 % off its line counts as near despite the
        # binary fractions.
        return round(abs(figure / self.limit - 1), 9) <= NEAR


SET_SIZES = ["small", "medium", "large"]
SHOW_DOCUMENTS = ["small", "medium", "large", "entries"]
SIZE_NAMES = {"small": ("small", "маленьком"), "medium": ("medium", "среднем"),
              "large": ("large", "большом"), "entries": ("164 zip entries", "164 элементах zip")}

TARGETS = (
    [Target("set-" + size, "set on %s ≤ 1.3 × the parallel floor" % size,
            "set на %s документе ≤ 1,3 × параллельная граница" % SIZE_NAMES[size][1], 1.3)
     for size in SET_SIZES]
    + [Target("show-" + document, "show on %s ≤ 2.5 × `true`" % SIZE_NAMES[document][0],
              "show на %s ≤ 2,5 × `true`" % (SIZE_NAMES[document][1] if document == "entries"
                                              else SIZE_NAMES[document][1] + " документе"), 2.5)
       for document in SHOW_DOCUMENTS]
    + [Target("memory-huge", "peak memory of set on the 101 MB document ≤ 100 MiB",
              "пиковая память set на документе 101 МБ ≤ 100 МиБ", 100, unit="MiB"),
       Target("batch-floor", "batch of 1,000 small documents ≤ 1.3 × its floor",
              "batch на 1000 маленьких документах ≤ 1,3 × его граница", 1.3),
       Target("doc-set", "`.doc` set ≤ 1.2 × LibreOffice alone",
              "set `.doc` ≤ 1,2 × LibreOffice сам по себе", 1.2),
       Target("doc-batch", "batch of `.doc` rows ≥ 15 rows/s",
              "batch строк `.doc` ≥ 15 строк/с", 15, at_least=True, unit="rows/s")])
BY_KEY = {target.key: target for target in TARGETS}


def settled(key, measure, first=None):
    """The figure of target key: measure() once (or first, if already measured); when it lies
    within NEAR of the line, twice more, and the median of the three. Returns (figure, every
    figure measured)."""
    figures = [measure() if first is None else first]
    if figures[0] is not None and BY_KEY[key].near(figures[0]):
        figures += [measure() for _ in range(REPEATS - 1)]
    figures = [figure for figure in figures if figure is not None]
    return (statistics.median(figures) if figures else None), figures
