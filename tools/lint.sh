#!/bin/sh
# The lint: every C++ source in the clang-format style, and clang-tidy (the
# checks in .clang-tidy, any finding an error) over every translation unit
# of a configured build directory's compile database.
#   tools/lint.sh [BUILD]    BUILD defaults to build
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
	echo "lint: no $db: configure $build with CMake first (make lint does)" >&2
	exit 2
fi

# Committed and new files alike, so that a change is checked before it is
# committed; ignored files (the build directories) are left out.
git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
	xargs clang-format --dry-run --Werror
echo "lint: clang-format: every source is formatted"

# GCC finds libbacktrace's header in its own include directory, which CMake
# leaves out of the compile commands; clang needs it spelled out. After the
# system directories, so that clang's own builtin headers still win.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
gccinclude=$(${compiler:-c++} -print-file-name=include)

# One clang-tidy per unit, in parallel; each prints only when it finds
# something, in one piece.
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" | sort -u |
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
echo "lint: clang-tidy: no findings"
