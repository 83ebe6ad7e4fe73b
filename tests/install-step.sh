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

# The releases, as their /etc/os-release says them; Debian 12 unless a case
# says otherwise.
for release in 12 13; do
	printf 'PRETTY_NAME="Debian GNU/Linux %s"\nVERSION_ID="%s"\n' $release $release >"$work/os-release-$release"
done
printf 'PRETTY_NAME="Debian GNU/Linux forky/sid"\n' >"$work/os-release-sid"

export PATH="$work/bin:$PATH" FAKE_LOG="$work/apt.log" TMPDIR="$work" VELMORA_OS_RELEASE="$work/os-release-12"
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

# Each release's own compilers' packages, and none of another's. Each case
# reads release~sets~the packages named.
FAKE_INSTALLED=""
for case in "12~build~libgcc-12-dev" "13~build~libgcc-14-dev" \
	"12~windows~libgcc-12-dev gcc-12-source g++-mingw-w64-x86-64-posix" \
	"13~windows-test~libgcc-14-dev gcc-14-source g++-mingw-w64-x86-64-posix" \
	"12~fuzz~libgcc-12-dev libclang-rt-14-dev" "13~clang~libgcc-14-dev clang libclang-rt-19-dev"; do
	release=${case%%~*}
	rest=${case#*~}
	set=${rest%%~*}
	VELMORA_OS_RELEASE="$work/os-release-$release" FAKE_UID=1000 sh "$src/tools/deps.sh" "$set" >"$work/out" 2>&1
	named=$(sed -n 's/^  sudo apt-get update && sudo apt-get install -y --no-install-recommends//p' "$work/out")
	for p in ${rest#*~}; do
		case " $named " in *" $p "*) ;; *) fail "Debian $release, set $set: $p not named: $named" ;; esac
	done
	# shellcheck disable=SC2086
	versioned=$(printf '%s\n' $named | grep -E -e '-[0-9]+-(dev|source)$' | grep -v -x -F "$(printf '%s\n' ${rest#*~})")
	[ -z "$versioned" ] || fail "Debian $release, set $set: another release's $versioned"
done
# A release without a row says which it knows, and installs nothing.
: >"$FAKE_LOG"
VELMORA_OS_RELEASE="$work/os-release-sid" FAKE_UID=0 sh "$src/tools/deps.sh" build >"$work/out" 2>&1
status=$?
[ $status = 1 ] && grep -q "Debian 12 and 13" "$work/out" && [ ! -s "$FAKE_LOG" ] ||
	fail "an unknown release: status $status, $(cat "$work/out")"

# Every set the usage names is accepted; another name is an error.
sets=$(sh "$src/tools/deps.sh" 2>&1 | sed -n 's/^usage: tools\/deps.sh \([^ ]*\) .*/\1/p' | tr '|' ' ')
[ -n "$sets" ] || fail "no sets in the usage line"
for set in $sets; do
	FAKE_UID=1000 sh "$src/tools/deps.sh" "$set" >"$work/out" 2>&1
	[ $? != 2 ] || fail "set $set refused: $(cat "$work/out")"
done
FAKE_UID=1000 sh "$src/tools/deps.sh" test bogus >/dev/null 2>&1
[ $? = 2 ] || fail "an unknown set is not refused"

# The make runs below see neither the compiler nor the variables of the make
# that runs this test (make passes its command line on in MAKEFLAGS).
unset CXX MAKEFLAGS MFLAGS MAKELEVEL

# The Makefile: one call of deps.sh per make run, naming the sets of all
# its goals, and Clang's when it is the compiler named. Each case reads
# goals~sets.
for case in "~build" "run~build" "test~test windows windows-test" "windows~windows" \
	"test-windows~windows windows-test" "test-plain bench~bench test" "test lint~lint test windows windows-test" \
	"test-plain CXX=clang++~clang test"; do
	goals=${case%%~*}
	want="sh tools/deps.sh ${case#*~}"
	# shellcheck disable=SC2086
	make -n -j4 -C "$src" $goals BUILD="$work/b" >"$work/out" 2>&1 || fail "make -n $goals failed: $(cat "$work/out")"
	got=$(grep "tools/deps.sh" "$work/out")
	[ "$got" = "$want" ] || fail "make $goals: deps step '$got', want '$want'"
done

# The compiler a user names configures the POSIX trees, in the environment as
# on the command line; unnamed, it is CMake's choice.
for how in "env CXX=clang++ make" "make CXX=clang++"; do
	$how -n -C "$src" test-plain test-sanitize BUILD="$work/b" SANITIZE_BUILD="$work/s" >"$work/out" 2>&1
	[ "$(grep -c '^cmake -S .* -DCMAKE_CXX_COMPILER=clang++ ' "$work/out")" = 2 ] ||
		fail "$how: the compiler not passed on: $(grep '^cmake -S' "$work/out")"
done
make -n -C "$src" test-plain BUILD="$work/b" >"$work/out" 2>&1
! grep -q "CMAKE_CXX_COMPILER" "$work/out" || fail "make: a compiler named where none was"

[ $failures = 0 ]
