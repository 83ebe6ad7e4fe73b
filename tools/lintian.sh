#!/bin/sh
# lintian --pedantic on a package: any output at all is a failure.
#   tools/lintian.sh PACKAGE.deb
# As root, lintian runs as nobody on a copy (it warns when run as root).
set -e
deb=${1:?usage: tools/lintian.sh PACKAGE.deb}
[ -f "$deb" ] || {
	echo "lintian.sh: no package $deb (make package makes it)" >&2
	exit 2
}
if [ "$(id -u)" = 0 ]; then
	dir=$(mktemp -d)
	trap 'rm -rf "$dir"' EXIT
	chmod 755 "$dir"
	cp "$deb" "$dir/"
	# From the copy's directory: nobody may not enter the one we are in.
	out=$(cd "$dir" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
		env HOME="$dir" lintian --pedantic "$(basename "$deb")" 2>&1) && status=0 || status=$?
else
	out=$(lintian --pedantic "$deb" 2>&1) && status=0 || status=$?
fi
if [ -n "$out" ] || [ "$status" != 0 ]; then
	printf '%s\n' "$out" >&2
	echo "lintian.sh: lintian --pedantic has something to say about $deb (above; status $status)" >&2
	exit 1
fi
echo "lintian.sh: lintian --pedantic: nothing to say about $deb"
