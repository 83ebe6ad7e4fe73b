#!/bin/sh
# The layers' include rule: every quoted #include in product code goes to
# the file's own layer or to one its row of the layer table in
# doc/architecture.md lets it include. The table is the rule's one home:
#   | `layer` | `where`, ... | `layer`, ... |
# where a path ending in / is a folder, * matches within a name, and the
# most specific (longest) matching path names a file's layer.
#   tools/check-layers.sh
set -e
cd "$(dirname "$0")/.."
table=doc/architecture.md
sources=$(find main.cpp Velmora.h Velmora.cpp Rutinok runtime console \
	-type f \( -name '*.cpp' -o -name '*.h' \) | sort)
# shellcheck disable=SC2086
awk -v table="$table" '
function tokens(cell, out,    n, s) {
	n = 0
	while (match(cell, /`[^`]+`/)) {
		out[++n] = substr(cell, RSTART + 1, RLENGTH - 2)
		cell = substr(cell, RSTART + RLENGTH)
	}
	return n
}
function regex(glob,    r) {
	r = glob
	gsub(/\./, "\\.", r)
	gsub(/\*/, "[^/]*", r)
	return "^" r (glob ~ /\/$/ ? "" : "$")
}
function layer(path,    i, best, len) {
	best = ""; len = -1
	for (i = 1; i <= npaths; i++)
		if (path ~ pathre[i] && length(pathglob[i]) > len) {
			best = pathlayer[i]; len = length(pathglob[i])
		}
	return best
}
BEGIN {
	while ((getline line < table) > 0) {
		if (line ~ /^## /) inlayers = (line ~ /^## Layers/)
		if (!inlayers || line !~ /^\|/ || line ~ /^\|[- |]*$/) continue
		split(line, cell, "|")
		if (tokens(cell[2], name) != 1) continue
		n = tokens(cell[3], where)
		for (i = 1; i <= n; i++) {
			npaths++
			pathglob[npaths] = where[i]; pathre[npaths] = regex(where[i])
			pathlayer[npaths] = name[1]
		}
		n = tokens(cell[4], may)
		for (i = 1; i <= n; i++) allowed[name[1], may[i]] = 1
		layers++
	}
	if (layers == 0) { print "check-layers: no layer table in " table > "/dev/stderr"; exit 2 }
}
FNR == 1 { own = layer(FILENAME); if (own == "") { printf "%s: in no layer of %s\n", FILENAME, table; bad++ } }
/^#include "/ {
	split($0, q, "\"")
	to = layer(q[2])
	if (to == "") { printf "%s:%d: includes %s, which is in no layer\n", FILENAME, FNR, q[2]; bad++ }
	else if (own != "" && to != own && !allowed[own, to]) {
		printf "%s:%d: the %s layer may not include %s (the %s layer)\n", FILENAME, FNR, own, q[2], to
		bad++
	}
}
END {
	if (layers == 0) exit 2
	if (bad) { printf "check-layers: %d include(s) against the layer table in %s\n", bad, table > "/dev/stderr"; exit 1 }
	printf "check-layers: every include keeps to the layer table (%d layers)\n", layers
}' $sources
