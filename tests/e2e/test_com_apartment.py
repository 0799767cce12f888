"""The window framework's application object starts COM on the UI thread (a
single-threaded apartment) when it is initialised and ends it with itself, so
that the shell (ShellExecuteExW, shell links) runs with COM."""

import json

from harness import tool_path

S_OK, S_FALSE = 0, 1


def test_the_application_object_starts_com_on_its_thread(wine):
    result = json.loads(wine.run(tool_path("tool_com_apartment")).stdout)
    assert result == {"before": S_OK, "initialized": S_FALSE, "after": S_OK}
