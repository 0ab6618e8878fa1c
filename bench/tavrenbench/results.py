# SPDX-License-Identifier: GPL-2.0-only
"""Medians, ratios, goals and the printed table."""

import statistics


class Row:
    """One measure of a scenario: the launcher's median against the
    reference's, and whether the goal is met."""

    def __init__(self, scenario, measure, unit, launcher, reference, goal, runs, note="", ideal=None):
        self.scenario, self.measure, self.unit = scenario, measure, unit
        # The least the measure can be (a link's time or bytes), shown beside it.
        self.ideal = ideal
        self.launcher = statistics.median(launcher)
        self.reference = statistics.median(reference) if reference else None
        self.goal = goal
        self.runs = runs
        self.note = note

    def ratio(self):
        if self.reference:
            return self.launcher / self.reference
        return None

    def met(self):
        """True or False, or None for a measure shown without a goal."""
        return self.goal.met(self)


class RatioAtMost:
    def __init__(self, limit):
        self.limit = limit

    def met(self, row):
        return row.ratio() <= self.limit

    def __str__(self):
        return f"ratio <= {self.limit:g}"


class IdealTimesAtMost:
    """The launcher within `factor` times the row's ideal."""

    def __init__(self, factor):
        self.factor = factor

    def met(self, row):
        return row.launcher <= self.factor * row.ideal

    def __str__(self):
        return f"<= {self.factor:g} x ideal"


class RatioAtLeastInverse:
    """The reference takes at least `factor` times what the launcher takes."""

    # Shown as "1/x": how many times the launcher's figure fits in the reference's.
    inverse = True

    def __init__(self, factor):
        self.factor = factor

    def met(self, row):
        return row.reference >= self.factor * row.launcher

    def __str__(self):
        return f"ref/launcher >= {self.factor:g}"


class DifferenceAtMost:
    def __init__(self, limit, unit):
        self.limit, self.unit = limit, unit

    def met(self, row):
        return row.launcher - row.reference <= self.limit

    def __str__(self):
        return f"<= ref + {self.limit:g} {self.unit}"


class AtMost:
    def __init__(self, limit, unit):
        self.limit, self.unit = limit, unit

    def met(self, row):
        return row.launcher <= self.limit

    def __str__(self):
        return f"<= {self.limit:g} {self.unit}"


def _number(value):
    if value is None:
        return "-"
    if value >= 1000:
        return f"{value:,.0f}"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.3g}"


def table(rows, judged):
    with_ideal = any(row.ideal is not None for row in rows)
    head = ["scenario", "measure", "launcher", "reference"] + (["ideal"] if with_ideal else []) + \
        ["ratio", "goal", "met", "runs"]
    body = []
    for row in rows:
        ratio = row.ratio()
        if getattr(row.goal, "inverse", False) and ratio:
            ratio_text = f"1/{1 / ratio:.1f}" if ratio < 1 else f"{ratio:.2f}"
        else:
            ratio_text = "-" if ratio is None else f"{ratio:.2f}"
        met = row.met()
        met = "-" if not judged or met is None else ("yes" if met else "NO")
        ideal = [_number(row.ideal)] if with_ideal else []
        body.append([row.scenario, f"{row.measure} ({row.unit})", _number(row.launcher), _number(row.reference)]
                    + ideal + [ratio_text, str(row.goal), met, str(row.runs)])
    widths = [max(len(line[i]) for line in [head] + body) for i in range(len(head))]
    out = ["| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |",
           "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += ["| " + " | ".join(c.ljust(w) for c, w in zip(line, widths)) + " |" for line in body]
    notes = [f"- {row.scenario}: {row.note}" for row in rows if row.note]
    return "\n".join(out + ([""] + notes if notes else []))
