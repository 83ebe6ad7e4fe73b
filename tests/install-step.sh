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
# "depends gcc" and "depends clang": the versioned compilers of FAKE_GCC and FAKE_CLANG.
case "$1" in
depends)
	printf '%s\n  Depends: cpp\n  Depends: %s-%s\n' "$2" "$2" "$([ "$2" = gcc ] && echo "$FAKE_GCC" || echo "$FAKE_CLANG")"
	exit 0
	;;
esac
for p; do case "$p" in -* | show) ;; *) printf 'Package: %s\nSize: 1000000\nInstalled-Size: 1000\n\n' "$p" ;; esac; done
EOF
chmod +x "$work/bin/"*

# Systems, as their /etc/os-release says them: Debian, a release of its
# family that names Debian only as its likeness, and one of no Debian kin.
printf 'PRETTY_NAME="Debian GNU/Linux 12"\nID=debian\nVERSION_ID="12"\n' >"$work/os-release-debian"
printf 'NAME="Ubuntu"\nID=ubuntu\nID_LIKE=debian\nVERSION_ID="24.04"\n' >"$work/os-release-ubuntu"
printf 'NAME="Fedora Linux"\nID=fedora\nVERSION_ID=40\n' >"$work/os-release-fedora"

export PATH="$work/bin:$PATH" FAKE_LOG="$work/apt.log" TMPDIR="$work" VELMORA_OS_RELEASE="$work/os-release-debian"
export FAKE_GCC=12 FAKE_CLANG=14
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

# The compilers' versions come from apt, whatever the release: each case
# reads os-release~gcc~clang~sets~the packages named, and no other versioned
# package is.
FAKE_INSTALLED=""
for case in "debian~12~14~build~libgcc-12-dev" "debian~14~19~build~libgcc-14-dev" \
	"debian~12~14~windows~libgcc-12-dev gcc-12-source g++-mingw-w64-x86-64-posix" \
	"ubuntu~13~18~windows-test~libgcc-13-dev gcc-13-source g++-mingw-w64-x86-64-posix" \
	"debian~12~14~fuzz~libgcc-12-dev libclang-rt-14-dev" "ubuntu~15~21~clang~libgcc-15-dev clang libclang-rt-21-dev llvm" \
	"debian~12~14~browser~libgcc-12-dev chromium xvfb xdotool python3 python3-websockets"; do
	system=${case%%~*}
	rest=${case#*~}
	FAKE_GCC=${rest%%~*}
	rest=${rest#*~}
	FAKE_CLANG=${rest%%~*}
	rest=${rest#*~}
	set=${rest%%~*}
	VELMORA_OS_RELEASE="$work/os-release-$system" FAKE_GCC=$FAKE_GCC FAKE_CLANG=$FAKE_CLANG FAKE_UID=1000 \
		sh "$src/tools/deps.sh" "$set" >"$work/out" 2>&1
	named=$(sed -n 's/^  sudo apt-get update && sudo apt-get install -y --no-install-recommends//p' "$work/out")
	for p in ${rest#*~}; do
		case " $named " in *" $p "*) ;; *) fail "$system, gcc $FAKE_GCC, set $set: $p not named: $named" ;; esac
	done
	# shellcheck disable=SC2086
	versioned=$(printf '%s\n' $named | grep -E -e '-[0-9]+-(dev|source)$' | grep -v -x -F "$(printf '%s\n' ${rest#*~})")
	[ -z "$versioned" ] || fail "$system, set $set: another version's $versioned"
done
FAKE_GCC=12 FAKE_CLANG=14
# Everything installed: nothing to do, on any release of the family.
FAKE_INSTALLED="cmake make g++ libgcc-13-dev libncurses-dev" VELMORA_OS_RELEASE="$work/os-release-ubuntu" \
	FAKE_GCC=13 FAKE_UID=1000 sh "$src/tools/deps.sh" build >"$work/out" 2>&1
status=$?
[ $status = 0 ] && [ ! -s "$work/out" ] || fail "all installed on Ubuntu: status $status, $(cat "$work/out")"
# Outside the family: what each set needs, by role, said once; nothing run,
# and the build goes on.
: >"$FAKE_LOG"
VELMORA_OS_RELEASE="$work/os-release-fedora" FAKE_UID=0 sh "$src/tools/deps.sh" test browser >"$work/out" 2>&1
status=$?
[ $status = 0 ] && [ ! -s "$FAKE_LOG" ] && [ "$(grep -c "^  build: .*C++20" "$work/out")" = 1 ] &&
	grep -q "^  test: GoogleTest" "$work/out" && grep -q "^  browser: Chromium" "$work/out" ||
	fail "not Debian's kin: status $status, $(cat "$work/out")"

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
for case in "~build" "run~build" "test~browser test windows windows-test" "windows~windows" \
	"test-windows~windows windows-test" "test-plain bench~bench browser test" \
	"test lint~browser lint test windows windows-test" "test-plain CXX=clang++~browser clang test" \
	"test-clang~browser clang test"; do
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
