#!/bin/sh
# Runs a Windows test program under wine: wine-run.sh WINE PROGRAM [ARGUMENT...].
#
# With many tests at once, wine now and then loses a process at its start: it
# ends within milliseconds and prints nothing (four suite runs in a hundred
# here, fifteen tests at a time). The test programs print as soon as they
# start, so a run that printed nothing on standard output never reached a
# test: only such a run is started again, at most twice, and it says so.
set -u
wine=$1
shift
output=$(mktemp)
status=$(mktemp)
trap 'rm -f "$output" "$status"' EXIT
attempt=1
while :; do
  { "$wine" "$@"; echo $? >"$status"; } | tee "$output"
  if [ -s "$output" ] || [ "$attempt" -ge 3 ]; then
    break
  fi
  echo "wine ended with status $(cat "$status") before the program printed anything;" \
    "starting it again" >&2
  attempt=$((attempt + 1))
done
exit "$(cat "$status")"
