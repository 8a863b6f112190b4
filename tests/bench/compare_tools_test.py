#!/usr/bin/python3
"""bench/compare's own rules: a figure near its line is measured three times and the median
reported, far from it once; bench_office's table is read as it prints it; a target without a
figure is reported as not measured, never as met; every program is timed alike and a failing
one named with its message.

  compare_tools_test.py BENCH_DIR
"""

import os
import sys
import tempfile
import time
import unittest

BENCH = sys.argv[1] if len(sys.argv) > 1 else ""
sys.path.insert(0, BENCH)


class Settled(unittest.TestCase):
    # (row, target key, figures the measurement returns in turn, measured, reported)
    ROWS = [
        ("far under the line: once", "set-small", [0.5, 9, 9], [0.5], 0.5),
        ("far over the line: once", "set-small", [2.0, 0, 0], [2.0], 2.0),
        ("just under the line: three times, the median", "set-small", [1.25, 1.40, 1.20],
         [1.25, 1.40, 1.20], 1.25),
        ("just over the line: three times, the median", "set-large", [1.35, 1.10, 1.50],
         [1.35, 1.10, 1.50], 1.35),
        ("10 % over the line is still near", "show-small", [2.75, 2.0, 3.0],
         [2.75, 2.0, 3.0], 2.75),
        ("a rate under a lower bound: three times", "doc-batch", [14.0, 16.0, 15.5],
         [14.0, 16.0, 15.5], 15.5),
        ("memory far over its line: once", "memory-huge", [143.0, 1, 1], [143.0], 143.0),
    ]

    def test_near_figures_are_measured_three_times(self):
        import compare_targets
        for row, key, returned, measured, reported in self.ROWS:
            with self.subTest(row):
                values = iter(returned)
                figure, figures = compare_targets.settled(key, lambda: next(values))
                self.assertEqual(figures, measured)
                self.assertEqual(figure, reported)

    def test_a_first_figure_already_measured_is_not_measured_again(self):
        import compare_targets
        calls = []
        figure, figures = compare_targets.settled("set-small", lambda: calls.append(1) or 1.2,
                                                  first=1.25)
        self.assertEqual((figure, figures, len(calls)), (1.2, [1.25, 1.2, 1.2], 2))

    def test_met_follows_the_direction_of_the_line(self):
        import compare_targets
        rows = [("set at the line is met", "set-small", 1.3, True),
                ("set over the line is missed", "set-small", 1.31, False),
                ("rows/s at the line is met", "doc-batch", 15, True),
                ("rows/s under the line is missed", "doc-batch", 14.9, False)]
        for row, key, figure, met in rows:
            with self.subTest(row):
                self.assertEqual(compare_targets.BY_KEY[key].met(figure), met)


OFFICE_TABLE = """\
| Job | median | baseline (same run) | ×baseline | target | verdict |
|---|---:|---|---:|---|---|
| warm set of small.doc (73 KB) | 177 ms | copy of the file 0 ms | 530× | ≤ 1 s | met |
|   the same set of small.doc | 253 ms | LibreOffice alone, the same job 160 ms | 1.58× | ≤ 1.2× LibreOffice alone | missed |
|   the same set of small.docx by the embedded engine | 3 ms | copy of the file 0 ms | 10× | — | — |

7 rounds per figure.
"""


class OfficeTable(unittest.TestCase):
    def test_the_alone_ratio_of_small_doc_is_read(self):
        import compare_office
        rows = compare_office.rows_of(OFFICE_TABLE)
        self.assertEqual(len(rows), 3)
        self.assertEqual(compare_office.alone_ratio(rows, "small.doc"), 1.58)

    def test_a_table_without_the_row_gives_no_figure(self):
        import compare_office
        rows = compare_office.rows_of(OFFICE_TABLE.replace("the same set of small.doc |",
                                                           "another job |"))
        self.assertIsNone(compare_office.alone_ratio(rows, "small.doc"))


class Report(unittest.TestCase):
    def test_a_target_without_a_figure_is_not_measured_never_met(self):
        import compare_report
        run = {"summary": {}, "targets": {}}
        rows = compare_report.targets(run, None, None)
        self.assertEqual(len(rows), len(__import__("compare_targets").TARGETS))
        for _, _, figure, russian, met in rows:
            self.assertEqual((figure, russian, met), ("not measured", "не измерено", None))

    def test_the_median_of_three_is_what_decides(self):
        import compare_report
        office = {"figure": 1.25, "figures": [1.1, 1.25, 1.3], "rounds": 5}
        rows = {target: (figure, met) for target, _, figure, _, met in
                compare_report.targets({"summary": {}, "targets": {}}, None, office)}
        figure, met = rows["`.doc` set ≤ 1.2 × LibreOffice alone"]
        self.assertTrue(figure.startswith("1.25× (median of 3: 1.10×, 1.25×, 1.30×)"), figure)
        self.assertFalse(met)


class Launch(unittest.TestCase):
    def test_outputs_go_nowhere_and_a_failure_names_its_message(self):
        import compare_launch
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "before")
            seconds = compare_launch.spawn_wall(
                ["sh", "-c", "echo to stdout; echo to stderr >&2; test -e %s" % marker],
                before=lambda: open(marker, "w").close())
            self.assertGreater(seconds, 0)
            with self.assertRaises(compare_launch.StepFailed) as failed:
                compare_launch.spawn_wall(["sh", "-c", "echo the reason >&2; exit 3"])
            self.assertIn("exited with 3", str(failed.exception))
            self.assertIn("the reason", str(failed.exception))

    def test_a_step_left_is_asked_to_end_then_reaped(self):
        import compare_launch
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "asked")
            script = "trap 'touch %s; exit 0' TERM; while :; do sleep 0.05; done" % marker
            pid = os.posix_spawn("/bin/sh", ["sh", "-c", script], os.environ)
            time.sleep(0.3)  # the trap is set
            compare_launch._stop(pid)
            self.assertTrue(os.path.exists(marker), "asked with SIGTERM first")
            with self.assertRaises(ChildProcessError):
                os.waitpid(pid, os.WNOHANG)

    def test_allowed_exit_codes_are_not_failures(self):
        import compare_launch
        self.assertGreater(compare_launch.spawn_wall(["sh", "-c", "exit 1"], allowed=(0, 1)), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
