#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that an installed
# program has what it needs: the executable in bin/, its pictures and manual
# where ResourceManager looks from bin/, the desktop entry with its icon and
# the udev rule.
set -u
BUILD_DIR="$1"
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null || { echo "cmake --install failed"; exit 1; }

status=0
expect() {
    local kind="$1" path="$PREFIX/$2"
    if ! test "$kind" "$path"; then
        echo "missing: $2"
        status=1
    fi
}
expect -x bin/velio-manager
for picture in folder_button.png velio_image.png smf_file_icon.png drop_area_icon.png; do
    expect -s "share/velio-manager/Resource/$picture"
done
manual="share/velio-manager/Manual/English/VELIO Manager User's Manual_EN.pdf"
expect -s "$manual"
expect -s share/applications/velio-manager.desktop
expect -s share/icons/hicolor/256x256/apps/velio-manager.png
expect -s lib/udev/rules.d/70-velio.rules

if [[ -s "$PREFIX/$manual" && "$(head -c 5 "$PREFIX/$manual")" != "%PDF-" ]]; then
    echo "the installed manual is not a PDF file"
    status=1
fi
desktop="$PREFIX/share/applications/velio-manager.desktop"
if [[ -s "$desktop" ]]; then
    grep -qx 'Exec=velio-manager' "$desktop" || { echo "the desktop entry does not start bin/velio-manager"; status=1; }
    grep -qx 'Icon=velio-manager' "$desktop" || { echo "the desktop entry names another icon"; status=1; }
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || status=1
    fi
fi
# Nothing else of the build (tests, benchmarks, libraries) is installed.
extra="$(cd "$PREFIX" && find . -type f | grep -v -e '^./bin/velio-manager$' -e '^./share/' -e '^./lib/udev/rules.d/')"
[[ -z "$extra" ]] || { echo "installed but not part of the program:"; echo "$extra"; status=1; }
exit $status
