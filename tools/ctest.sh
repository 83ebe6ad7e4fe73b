#!/bin/sh
# ctest over a build tree, then each skipped test's own words on why: ctest
# itself says only "(Skipped)" and leaves the reason in its log.
#   tools/ctest.sh BUILD_DIR [CTEST_ARGS...]
set -u
dir=$1
shift
out=$(mktemp)
trap 'rm -f "$out" "$out.status"' EXIT
{
	ctest --test-dir "$dir" --output-on-failure "$@"
	echo $? >"$out.status"
} | tee "$out"
sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$out" | while IFS= read -r name; do
	echo "Skipped: $name:"
	awk -v name="$name" '
		index($0, " Test: ") && substr($0, index($0, " Test: ") + 7) == name { found = 1 }
		found && /^Output:$/ { getline; inside = 1; next }
		inside && /^<end of output>$/ { exit }
		# The lines GoogleTest prints around the reason say nothing of it.
		inside && !/^(Running main|Note: Google Test filter|\[==========\]|\[----------\]|\[ RUN      \]|\[  PASSED  \]|$)/ { print "  " $0 }' "$dir/Testing/Temporary/LastTest.log"
done
exit "$(cat "$out.status")"
