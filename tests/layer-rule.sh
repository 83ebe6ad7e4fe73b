#!/bin/sh
# The lint's layer rule on a copy of the tree: clean it passes; each include
# planted against the table fails it, saying what is wrong.
#   sh layer-rule.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir -p "$work/tools" "$work/doc"
cp "$src/tools/check-layers.sh" "$work/tools/"
cp "$src/doc/architecture.md" "$work/doc/"
(cd "$src" && cp -R main.cpp Velmora.h Velmora.cpp Rutinok runtime console "$work/")

if ! out=$(sh "$work/tools/check-layers.sh" 2>&1); then
	echo "FAIL: the clean tree: $out" >&2
	exit 1
fi

# planted FILE LINE MESSAGE: the rule fails with MESSAGE while FILE holds LINE.
planted() {
	mkdir -p "$work/$(dirname "$1")"
	printf '%s\n' "$2" >"$work/$1"
	if out=$(sh "$work/tools/check-layers.sh" 2>&1); then
		echo "FAIL: $1 with '$2' passes" >&2
		failures=$((failures + 1))
	elif ! printf '%s\n' "$out" | grep -qF "$3"; then
		echo "FAIL: $1 with '$2' says: $out" >&2
		failures=$((failures + 1))
	fi
	rm -f "$work/$1"
}
planted console/keys/Planted.h '#include "console/terminal/Render.h"' \
	'console/keys/Planted.h:1: the keys layer may not include console/terminal/Render.h (the terminal layer)'
planted console/keys/Planted.h '#include <console/posix/Terminal.h>' \
	'console/keys/Planted.h:1: the keys layer may not include console/posix/Terminal.h (the posix layer)'
planted console/terminal/Planted.cpp '#include <console/windows/WindowsConsole.h>' \
	'the terminal layer may not include console/windows/WindowsConsole.h (the windows layer)'
planted console/macos/Planted.cpp '#include "console/Screen.h"' \
	'console/macos/Planted.cpp, in console/macos/: a new folder, which needs a row of its own'
planted console/keys/Planted.h '#include <console/macos/Keys.h>' \
	'includes console/macos/Keys.h, in console/macos/: a new folder'
planted console/keys/Planted.h '#include "sys/ioctl.h"' \
	'includes sys/ioctl.h, which is in no layer'
exit $((failures > 0))
