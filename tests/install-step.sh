#!/bin/sh
# The install step a newcomer meets first: tools/deps.sh against stand-ins
# for dpkg-query, apt-get, apt-cache and id, then the Makefile's one call of
# it per make run.
#   sh install-step.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
	echo "FAIL: $*" >&2
	failures=$((failures + 1))
}

# Stand-ins: the packages in FAKE_INSTALLED are installed; apt-get logs its
# arguments, simulates an install of what it is given plus one dependency,
# and otherwise talks as much as a first install does.
mkdir "$work/bin"
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
echo "$FAKE_UID"
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for p; do :; done
case " $FAKE_INSTALLED " in *" $p "*) echo "install ok installed" ;; *) exit 1 ;; esac
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$FAKE_LOG"
case " $* " in
*" -s "*)
	for p; do case "$p" in -* | install) ;; *) echo "Inst $p (1.0 Debian:12 [amd64])" ;; esac; done
	echo "Inst libdep (1.0 Debian:12 [amd64])"
	;;
*" install "*)
	i=0
	while [ $i -lt 300 ]; do echo "Selecting previously unselected package p$i."; i=$((i + 1)); done
	exit "${FAKE_APT_STATUS:-0}"
	;;
esac
EOF
cat >"$work/bin/apt-cache" <<'EOF'
#!/bin/sh
for p; do case "$p" in -* | show) ;; *) printf 'Package: %s\nSize: 1000000\nInstalled-Size: 1000\n\n' "$p" ;; esac; done
EOF
chmod +x "$work/bin/"*

export PATH="$work/bin:$PATH" FAKE_LOG="$work/apt.log" TMPDIR="$work"
export FAKE_INSTALLED="cmake make g++ libgcc-12-dev libncurses-dev libgtest-dev libgmock-dev pkg-config valgrind locales zsh"
command="apt-get install -y --no-install-recommends libvterm-dev man-db"

# Without root: one stop, both ways to run root's very command, and its size.
FAKE_UID=1000 sh "$src/tools/deps.sh" test >"$work/out" 2>&1
status=$?
[ $status = 1 ] || fail "as a user: status $status, want 1"
grep -qxF "Missing Debian packages (3 packages, 3 MB to download, 3 MB on disk). Install them as root with either line, then run make again:" "$work/out" ||
	fail "as a user: no line with the count and size"
grep -qxF "  sudo apt-get update && sudo $command" "$work/out" || fail "as a user: no sudo line"
grep -qxF "  su -c 'apt-get update && $command'" "$work/out" || fail "as a user: no su line"

# As root: that same command, a line or two on the terminal, apt's talk kept
# in the log.
: >"$FAKE_LOG"
FAKE_UID=0 sh "$src/tools/deps.sh" test >"$work/out" 2>&1
status=$?
[ $status = 0 ] || fail "as root: status $status, want 0"
[ "$(wc -l <"$work/out")" -le 2 ] || fail "as root: more than two lines: $(cat "$work/out")"
grep -q "^Installing 3 packages, 3 MB to download, 3 MB on disk: libvterm-dev man-db$" "$work/out" || fail "as root: what it installs is not said"
[ "$(grep -c "^install -y" "$FAKE_LOG")" = 1 ] || fail "as root: not one install: $(cat "$FAKE_LOG")"
grep -q "^${command#apt-get } -qq" "$FAKE_LOG" || fail "as root: not the command a user is given: $(cat "$FAKE_LOG")"

# A failed install shows apt's last words and where the rest is.
FAKE_UID=0 FAKE_APT_STATUS=100 sh "$src/tools/deps.sh" test >"$work/out" 2>&1
status=$?
[ $status = 1 ] || fail "a failed install: status $status, want 1"
grep -q "Selecting previously unselected package p299" "$work/out" && grep -q "the install failed" "$work/out" ||
	fail "a failed install: apt's output is not shown"

# Every set the usage names is accepted; another name is an error.
sets=$(sh "$src/tools/deps.sh" 2>&1 | sed -n 's/^usage: tools\/deps.sh \([^ ]*\) .*/\1/p' | tr '|' ' ')
[ -n "$sets" ] || fail "no sets in the usage line"
for set in $sets; do
	FAKE_UID=1000 sh "$src/tools/deps.sh" "$set" >"$work/out" 2>&1
	[ $? != 2 ] || fail "set $set refused: $(cat "$work/out")"
done
FAKE_UID=1000 sh "$src/tools/deps.sh" test bogus >/dev/null 2>&1
[ $? = 2 ] || fail "an unknown set is not refused"

# The Makefile: one call of deps.sh per make run, naming the sets of all
# its goals. Each case reads goals~sets.
for case in "~build" "run~build" "test~test windows windows-test" "windows~windows" \
	"test-windows~windows windows-test" "test-plain bench~bench test" "test lint~lint test windows windows-test"; do
	goals=${case%%~*}
	want="sh tools/deps.sh ${case#*~}"
	# shellcheck disable=SC2086
	make -n -j4 -C "$src" $goals BUILD="$work/b" >"$work/out" 2>&1 || fail "make -n $goals failed: $(cat "$work/out")"
	got=$(grep "tools/deps.sh" "$work/out")
	[ "$got" = "$want" ] || fail "make $goals: deps step '$got', want '$want'"
done

[ $failures = 0 ]
