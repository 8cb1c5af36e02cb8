#!/usr/bin/env bash
# The build's JUCE patch step (cmake/VelioJucePatches.cmake) run on a copy of
# a JUCE module in a temporary folder, through the small project in
# patch-step/:
#   context:  each patch, against a module in which the first context line of
#             its first hunk differs, stops configure with a message that
#             names the patch and the module and shows patch's output, and
#             leaves no patched copy behind (patch's default fuzz would
#             apply such a hunk silently);
#   contents: one byte changed in a file no patch touches, or a file added to
#             the module, makes the next build run configure by itself and
#             patch a copy of a new name; so does an upgrade in place whose
#             files keep the old dates they had in the package (the package
#             manager's record of the install is new), and another JUCE
#             version.
# Usage: juce_patch_step.sh context|contents SOURCE_DIR MODULES_DIR MODULE JUCE_VERSION GENERATOR
set -u
CASE="$1" SOURCE_DIR="$2" MODULES_DIR="$3" MODULE="$4" JUCE_VERSION="$5" GENERATOR="$6"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# fresh_module: a pristine copy of the module in $WORK/modules.
fresh_module() {
    rm -rf "$WORK/modules"
    mkdir -p "$WORK/modules"
    cp -r "$MODULES_DIR/$MODULE" "$WORK/modules/"
}

# configure BUILD_DIR [cmake args...]: configures the patch-step project; its
# output is in BUILD_DIR.log.
configure() {
    local build="$1"
    shift
    cmake -S "$SOURCE_DIR/tests/cmake/patch-step" -B "$build" -G "$GENERATOR" \
        -DVELIO_SOURCE_DIR="$SOURCE_DIR" -DMODULES_DIR="$WORK/modules" -DMODULE="$MODULE" \
        -DJUCE_VERSION="$JUCE_VERSION" -DVELIO_JUCE_INSTALL_RECORDS="$WORK/install-record" "$@" >"$build.log" 2>&1
}

# The first context line of a patch's first hunk: FILE, LINE and TEXT
# separated by tabs (FILE relative to the modules folder, LINE its number in
# the file before the patch, TEXT without the line end).
first_context_line() {
    awk '
        /^\+\+\+ / && !in_hunk { file = substr($2, 3) }
        /^@@ / && file != "" && !in_hunk {
            split($2, from, ","); line = substr(from[1], 2); in_hunk = 1; next
        }
        in_hunk && /^ / { sub(/\r$/, ""); printf "%s\t%s\t%s\n", file, line, substr($0, 2); exit }
        in_hunk && /^-/ { line++ }
    ' "$1"
}

# Changes the byte at OFFSET of FILE to another one.
change_byte() {
    local file="$1" offset="$2" old new
    old="$(dd if="$file" bs=1 skip="$offset" count=1 2>/dev/null)"
    if [[ "$old" == "a" ]]; then new="b"; else new="a"; fi
    printf '%s' "$new" | dd of="$file" bs=1 seek="$offset" conv=notrunc 2>/dev/null
}

fresh_module
# Stands for the package manager's record of the installed package, which
# every install or upgrade writes anew.
echo "installed" >"$WORK/install-record"
configure "$WORK/clean" || { cat "$WORK/clean.log"; echo "FAIL: the patches do not apply to $MODULES_DIR/$MODULE"; exit 1; }
mapfile -t PATCHES <"$WORK/clean/patches.txt"
[[ ${#PATCHES[@]} -gt 0 ]] || { echo "FAIL: no patches listed"; exit 1; }

case "$CASE" in
context)
    for patch_file in "${PATCHES[@]}"; do
        name="$(basename "$patch_file")"
        IFS=$'\t' read -r file line text < <(first_context_line "$patch_file")
        fresh_module
        target="$WORK/modules/$file"
        # The line must be where the hunk says, or this test no longer
        # doctors what it means to.
        actual="$(sed -n "${line}p" "$target" | tr -d '\r')"
        if [[ -z "$file" || "$actual" != "${text:-}" ]]; then
            fail "$name: the first context line of its first hunk is not at $file:$line"
            continue
        fi
        sed -i -E "${line}s|(\r?)\$| /* changed */\\1|" "$target"
        grep -qF "/* changed */" "$target" || { fail "$name: $file:$line was not changed"; continue; }

        build="$WORK/build-$name"
        if configure "$build"; then
            fail "$name: configure went on with a changed context line at $file:$line"
            continue
        fi
        # CMake wraps its messages: the words of one sentence may stand on two lines.
        log="$(tr -s ' \n' ' ' <"$build.log")"
        for expected in "$name" "$WORK/modules/$MODULE" "does not apply exactly" "Hunk #1 FAILED"; do
            [[ "$log" == *"$expected"* ]] || fail "$name: configure's message lacks '$expected':"$'\n'"$(cat "$build.log")"
        done
        [[ ! -e "$build/juce-patched/$MODULE" ]] || fail "$name: a half-patched copy is left in $build/juce-patched/$MODULE"
    done
    ;;
contents)
    build="$WORK/clean"
    copy="$(cat "$build/patched-copy.txt")"
    [[ -e "$copy/$MODULE.applied" ]] || fail "the first copy $copy is not complete"

    # touched: every file a patch changes, relative to the modules folder.
    touched="$(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "${PATCHES[@]}" | sort -u)"
    untouched="$MODULE/$MODULE.h"
    grep -qxF "$untouched" <<<"$touched" && { echo "FAIL: $untouched is patched; pick another file"; exit 1; }

    # A build with nothing changed keeps the copy.
    cmake --build "$build" >"$WORK/build0.log" 2>&1 || fail "a build with nothing changed failed: $(cat "$WORK/build0.log")"
    [[ "$(cat "$build/patched-copy.txt")" == "$copy" ]] || fail "a build with nothing changed renamed the copy"

    steps=("one byte of $untouched" "a file added to the module" "an upgrade whose files keep their old dates"
        "JUCE version 0.0.1")
    for step in "${steps[@]}"; do
        case "$step" in
        "one byte of"*) change_byte "$WORK/modules/$untouched" 10 ;;
        "a file added"*) echo "added" >"$WORK/modules/$MODULE/added.txt" ;;
        "an upgrade"*)
            # dpkg keeps the dates files had in the package: older than the
            # build folder. Only the install record is new.
            change_byte "$WORK/modules/$untouched" 11
            touch -d "2001-01-01" "$WORK/modules/$untouched"
            sleep 1
            touch "$WORK/install-record"
            ;;
        "JUCE version"*) configure "$build" -DJUCE_VERSION=0.0.1 || fail "$step: configure failed" ;;
        esac
        if [[ "$step" != "JUCE version"* ]]; then
            # The next build notices the change by itself.
            cmake --build "$build" >"$WORK/build.log" 2>&1 || fail "$step: the build failed: $(cat "$WORK/build.log")"
        fi
        new_copy="$(cat "$build/patched-copy.txt")"
        if [[ "$new_copy" == "$copy" ]]; then
            fail "$step: the patched copy kept its name $(basename "$copy")"
            continue
        fi
        [[ ! -e "$copy" ]] || fail "$step: the old copy $copy is still there"
        [[ -e "$new_copy/$MODULE.applied" ]] || fail "$step: the new copy $new_copy is not complete"
        cmp -s "$WORK/modules/$untouched" "$new_copy/$untouched" || fail "$step: the new copy does not hold the module's $untouched"
        while read -r file; do
            cmp -s "$WORK/modules/$file" "$new_copy/$file" && fail "$step: $file of the new copy is not patched"
        done <<<"$touched"
        copy="$new_copy"
    done
    ;;
*)
    echo "unknown case $CASE"
    exit 2
    ;;
esac

if [[ $status -eq 0 ]]; then echo "juce patch step ($CASE): all checks passed"; fi
exit $status
