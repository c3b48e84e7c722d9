#!/usr/bin/env bash
# cmake --install of a build into a scratch prefix: every file where the
# freedesktop conventions place it, the desktop entry and the AppStream
# metadata valid (desktop-file-validate, appstreamcli, both from
# scripts/packages), the icons of their stated sizes, and the launcher
# starting the installed program.
#   install_tree.sh CMAKE BUILD_DIR
set -euo pipefail
cmake_command="$1"
build_dir="$2"
id="com.halvik.dorvantel2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "install_tree: $*" >&2
  exit 1
}
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done

prefix="$scratch/prefix"
"$cmake_command" --install "$build_dir" --prefix "$prefix" >/dev/null

expected="bin/kartonix
libexec/kartonix/kartonix
share/applications/$id.desktop
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/metainfo/$id.metainfo.xml"
found="$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)"
[[ "$found" == "$expected" ]] || fail "the installed files differ:"$'\n'"$found"
[[ -x "$prefix/bin/kartonix" && -x "$prefix/libexec/kartonix/kartonix" ]] || fail "the launcher or the program is not executable"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the desktop entry does not validate"
grep -qx 'Categories=Office;Finance;' "$prefix/share/applications/$id.desktop" || fail "the desktop entry's categories"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the desktop entry's icon"
# The launcher by its path under the prefix given to cmake --install (quoted).
grep -qxF "Exec=\"$prefix/bin/kartonix\"" "$prefix/share/applications/$id.desktop" ||
  fail "the desktop entry does not start the installed launcher: $(grep '^Exec=' "$prefix/share/applications/$id.desktop")"
# The whole tree: the metadata itself, and the desktop entry and icon it names.
report="$(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" 2>&1)" ||
  fail "the metainfo file does not validate:"$'\n'"$report"
report="$(appstreamcli validate-tree --no-net "$prefix" 2>&1)" || fail "the installed tree does not validate:"$'\n'"$report"

# A PNG's width and height are the two big-endian words after "IHDR".
size="$(od -An -tx1 -j16 -N8 "$prefix/share/icons/hicolor/256x256/apps/$id.png" | tr -d ' \n')"
[[ "$size" == "0000010000000100" ]] || fail "the PNG icon is not 256 x 256 ($size)"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is not SVG"

# The launcher, with no update in the (empty) data folder, starts the
# installed program, which refuses an unknown option before opening anything.
status=0
output="$(KARTONIX_DATA_DIR="$scratch/data" "$prefix/bin/kartonix" --no-such-option 2>&1)" || status=$?
[[ $status -eq 2 && "$output" == usage:\ kartonix* ]] || fail "the launcher did not start the program (status $status): $output"
echo "install_tree: the installed tree is whole and valid"
