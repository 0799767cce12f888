"""The progress bar repaints only what a new position changes; what it shows
after every change must be what the bar painted whole shows: nothing of an
earlier position, of two changes made before one paint, or of a stale picture
waiting for its paint when the position changed."""

import json

from harness import tool_path


def test_the_bar_on_screen_is_the_bar_painted_whole_after_every_change(wine):
    result = wine.run(tool_path("tool_progress_paint"))
    steps = [json.loads(line) for line in result.stdout.splitlines() if line.strip()]
    assert "fatal" not in steps[-1], steps[-1]
    assert [s["step"] for s in steps] == [
        "range set", "forward", "forward again", "two changes before a paint", "backward",
        "uncovered, then changed", "one unit", "beyond the range", "back within", "range narrowed"]
    assert [s["step"] for s in steps if not s["same"]] == []
    # The pictures are real: a part-filled bar shows fill and background, and
    # every step but the smallest moved the fill on screen.
    assert all(s["colours"] >= 2 for s in steps[1:]), steps
    assert [s["step"] for s in steps if not s["changed"]] in ([], ["one unit"]), steps
