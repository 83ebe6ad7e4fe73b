#!/bin/sh
# The layers' include rule: every #include of product code, quoted or in
# angle brackets, goes to the file's own layer or to one its row of the layer
# table in doc/architecture.md lets it include. The table is the rule's one home:
#   | `layer` | `where`, ... | `layer`, ... |
# where a path ending in / is a folder (the files directly in it), * matches
# within a name, and the most specific (longest) matching path names a file's
# layer. A folder of the program's with no row is new: it is named as such,
# not filed under the folder above it. An angle-bracket include is the
# program's when its first folder is one of the table's (<console/...>);
# others are the system's.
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
	return "^" r (glob ~ /\/$/ ? "[^/]*" : "") "$"
}
# The folder of a path in no layer where the folder is new, under one of the
# folders of the table; "" for any other path.
function newfolder(path,    dir, first) {
	if (path !~ /\//) return ""
	dir = path
	sub(/[^\/]*$/, "", dir)
	split(path, first, "/")
	return (dir in folders || !(first[1] in roots)) ? "" : dir
}
function unknown(path, what,    dir) {
	dir = newfolder(path)
	if (dir != "") printf "%s, in %s: a new folder, which needs a row of its own in the layer table of %s\n", what, dir, table
	else printf "%s, which is in no layer of %s\n", what, table
	bad++
}
function check(file, line, path, angle,    to) {
	to = layer(path)
	if (to == "") {
		if (!angle || newfolder(path) != "") unknown(path, sprintf("%s:%d: includes %s", file, line, path))
	} else if (own != "" && to != own && !allowed[own, to]) {
		printf "%s:%d: the %s layer may not include %s (the %s layer)\n", file, line, own, path, to
		bad++
	}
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
			if (where[i] ~ /\/$/) {
				folders[where[i]] = 1
				split(where[i], top, "/")
				roots[top[1]] = 1
				delete top
			}
		}
		n = tokens(cell[4], may)
		for (i = 1; i <= n; i++) allowed[name[1], may[i]] = 1
		layers++
	}
	if (layers == 0) { print "check-layers: no layer table in " table > "/dev/stderr"; exit 2 }
}
FNR == 1 { own = layer(FILENAME); if (own == "") unknown(FILENAME, FILENAME) }
/^#include "/ { split($0, q, "\""); check(FILENAME, FNR, q[2], 0) }
/^#include </ { split($0, q, /[<>]/); check(FILENAME, FNR, q[2], 1) }
END {
	if (layers == 0) exit 2
	if (bad) { printf "check-layers: %d include(s) against the layer table in %s\n", bad, table > "/dev/stderr"; exit 1 }
	printf "check-layers: every include keeps to the layer table (%d layers)\n", layers
}' $sources
