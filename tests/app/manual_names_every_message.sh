#!/usr/bin/env bash
# The user's manual explains every message box and status-line text the
# program shows: each such text written in the user-interface sources must
# stand in the manual's source (variable parts, such as a project's name or a
# four-digit code, are written apart in the program and left out here).
set -u
ROOT="$1"
MANUAL="$ROOT/Manual/source/manual_en.ms"
# The manual writes a backslash as \e and a double quote as \[dq].
manual_text="$(sed -e 's/\\e/\\/g' -e 's/\\\[dq\]/"/g' -e 's/\\f[BIRP]//g' "$MANUAL")"

status=0
while IFS= read -r message; do
    text="${message#\"}"
    text="${text%\"}"
    [[ -n "$text" ]] || continue
    if ! grep -qF -- "$text" <<<"$manual_text"; then
        echo "not in the manual: $text"
        status=1
    fi
done < <(grep -rhoE '"(Could not|Cannot|Please|Failed to|The pattern data|A project name|VELIO is busy|Get Project Info \| |Get Pattern Info \| |Deleting project )[^"]*"' "$ROOT/ui" | sort -u)
exit $status
