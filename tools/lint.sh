#!/bin/sh
# The lint: the layers' include rule (tools/check-layers.sh), every C++
# source in the clang-format style, pyflakes over the Python, and clang-tidy
# (the checks in .clang-tidy, any finding an error) over every translation
# unit of a configured build directory's compile database.
#   tools/lint.sh [BUILD]    BUILD defaults to build
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
	echo "lint: no $db: configure $build with CMake first (make lint does)" >&2
	exit 2
fi

# The sources as they lie, so that a change is checked before it is
# committed and a tree without git (a source tarball) is checked too. Every
# CMake build tree (a directory holding CMakeCache.txt) is left out, whatever
# its name: its generated sources are not ours.
sources=$(find . -name .git -prune -o \
	-type d -exec test -f '{}/CMakeCache.txt' ';' -prune -o \
	-type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
if [ -z "$sources" ]; then
	echo "lint: no C++ sources found under $(pwd)" >&2
	exit 2
fi
count=$(printf '%s\n' "$sources" | wc -l)

# The layers' include rule, from the table in doc/architecture.md.
sh tools/check-layers.sh

# clang-format itself takes the list, so that its status is the one seen.
saved_ifs=$IFS
IFS='
'
set -- $sources
IFS=$saved_ifs
clang-format --dry-run --Werror "$@" || {
	echo "lint: clang-format: the sources above are not formatted" >&2
	exit 1
}
echo "lint: clang-format: all $count sources are formatted"

# The Python: the browser test and the key-capture tools. pyflakes reads
# them without running them, so it leaves no bytecode behind.
python=$(find . -name .git -prune -o \
	-type d -exec test -f '{}/CMakeCache.txt' ';' -prune -o \
	-name node_modules -prune -o -type f -name '*.py' -print | sort)
if [ -n "$python" ]; then
	# shellcheck disable=SC2086
	pyflakes3 $python || {
		echo "lint: pyflakes found problems (above)" >&2
		exit 1
	}
	echo "lint: pyflakes: no findings in $(printf '%s\n' "$python" | wc -l) Python files"
fi

# GCC finds libbacktrace's header in its own include directory, which CMake
# leaves out of the compile commands; clang needs it spelled out. After the
# system directories, so that clang's own builtin headers still win.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
gccinclude=$(${compiler:-c++} -print-file-name=include)

units=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" | sort -u)
if [ -z "$units" ]; then
	echo "lint: no translation units in $db" >&2
	exit 2
fi

# One clang-tidy per unit, in parallel; each prints only when it finds
# something, in one piece. xargs exits non-zero when any of them did.
printf '%s\n' "$units" |
	xargs -P "$(nproc)" -n 1 sh -c '
		out=$(clang-tidy -p "$1" --quiet --warnings-as-errors="*" \
			--extra-arg=-idirafter"$2" "$3" 2>&1) || {
			printf "%s\n" "$out"
			exit 1
		}' lint "$build" "$gccinclude" ||
	{
		echo "lint: clang-tidy found problems (above)" >&2
		exit 1
	}
echo "lint: clang-tidy: no findings in $(printf '%s\n' "$units" | wc -l) units"
