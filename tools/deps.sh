#!/bin/sh
# Installs the Debian packages a build needs, or says exactly how to.
#   tools/deps.sh build        what `make run` needs
#   tools/deps.sh test         what `make test` needs as well (the POSIX suites)
#   tools/deps.sh browser      what the browser test needs as well (xterm.js
#                              in Chromium); `make test` installs it too
#   tools/deps.sh bench        what `make bench` needs as well
#   tools/deps.sh package      what `make package` needs as well, and lintian
#   tools/deps.sh lint         what `make lint` needs as well (it reads the
#                              tests and benchmarks too, so their packages
#                              come with it)
#   tools/deps.sh macos        what `make check-macos` needs as well (npm)
#   tools/deps.sh fuzz         what `make fuzz` needs as well
#   tools/deps.sh clang        what a build with Clang needs as well (make
#                              CXX=clang++: its sanitizer runtimes and
#                              llvm-symbolizer)
#   tools/deps.sh capture      what tools/capture-keys needs (the terminals, X)
#   tools/deps.sh windows      what `make windows` needs as well
#   tools/deps.sh windows-test what the Windows build's tests need as well
# Several sets may be named at once; they are installed together, in one
# apt-get. The Makefile names every set a make run needs at once. The
# package names are those of the system's apt, on any system of the Debian
# family (ID or ID_LIKE debian in /etc/os-release; VELMORA_OS_RELEASE names
# another file, for the tests). Elsewhere it says once what each set needs,
# by role, and goes on: configure's own errors tell what is still missing.
set -e
usage="usage: tools/deps.sh build|test|browser|bench|package|lint|macos|fuzz|clang|capture|windows|windows-test ..."
[ $# -gt 0 ] || {
	echo "$usage" >&2
	exit 2
}
os_release=${VELMORA_OS_RELEASE:-/etc/os-release}
family=$(sed -n -e 's/^ID="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' -e 's/^ID_LIKE="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' \
	"$os_release" 2>/dev/null | tr '\n' ' ' | sed 's/ $//')

# What each set needs, by role, for a system whose packages have other names
# (doc/building.md names them for Homebrew and the BSDs).
roles() {
	case "$1" in
	build) echo "a C++20 compiler, make, CMake 3.13 or later, terminfo's library (libtinfo or ncurses), libbacktrace (GCC's own, or built from its sources)" ;;
	test) echo "GoogleTest and GoogleMock, libvterm, pkg-config, valgrind, zsh, man, localedef" ;;
	browser) echo "Chromium, Node.js with npm, Xvfb, xdotool, Python 3 with its websockets module" ;;
	bench) echo "Google Benchmark, strace" ;;
	package) echo "dpkg-dev, file, lintian (a Debian package)" ;;
	macos) echo "npm (it fetches the Zig compiler that compiles for macOS)" ;;
	lint) echo "clang-format, clang-tidy, pyflakes, and the tests' and benchmarks' libraries" ;;
	fuzz | clang) echo "Clang with its sanitizer and libFuzzer runtimes, llvm-symbolizer" ;;
	capture) echo "Xvfb, xdotool, tmux, Python 3 and the terminals of tools/capture-keys" ;;
	windows | windows-test) echo "the mingw-w64 cross compilers (posix threads), GCC's sources, GoogleTest's sources, wine" ;;
	*) return 1 ;;
	esac
}
case " $family " in
*" debian "*) ;;
*)
	for set in "$@"; do
		roles "$set" >/dev/null || {
			echo "tools/deps.sh: no package set named '$set'" >&2
			echo "$usage" >&2
			exit 2
		}
	done
	echo "tools/deps.sh: not a Debian-family system ($os_release: ID ${family:-none}), so nothing is installed. Install by hand:" >&2
	for set in build "$@"; do
		echo "  $set: $(roles "$set")"
	done | awk '!seen[$0]++' >&2
	echo "  (doc/building.md names the packages for Homebrew and the BSDs; configure says what is still missing)" >&2
	exit 0
	;;
esac

# The versions of the system's default GCC and Clang, which a few package
# names carry: GCC's support libraries (libbacktrace) and its sources (the
# Windows build's libbacktrace, for the cross compiler of that same version),
# and Clang's runtimes (the sanitizers and libFuzzer). Each is the versioned
# compiler that apt's gcc or clang depends on (gcc-N, clang-N), installed or
# not, so that a release nobody named here works unchanged.
default_version() {
	apt-cache depends "$1" 2>/dev/null | sed -n "s/^ *Depends: $1-\([0-9][0-9]*\)\$/\1/p" | head -n 1
}
versions() {
	gcc=$(default_version gcc)
	clang=$(default_version clang)
}
versions
# Package lists never fetched (a container, say) know neither: root fetches
# them first.
if [ -z "$gcc" ] && [ "$(id -u)" = 0 ]; then
	apt-get update -qq >/dev/null 2>&1 || true
	versions
fi
[ -n "$gcc" ] || {
	echo "tools/deps.sh: apt knows no gcc to install: run 'apt-get update' as root, then make again." >&2
	exit 1
}
# The build set, which every other set builds on: libncurses-dev for libtinfo,
# which reads the terminal's description.
need="cmake make g++ libgcc-$gcc-dev libncurses-dev"
# Each set names every package it uses, so recommends are left out (a quarter
# of the size, and none of wine's fonts, sound or graphics).
recommends=" --no-install-recommends"
for set in "$@"; do
	case "$set" in
	build) ;;
	test) need="$need libgtest-dev libgmock-dev libvterm-dev pkg-config valgrind locales man-db zsh" ;;
	bench) need="$need libbenchmark-dev strace" ;;
	package) need="$need dpkg-dev file lintian" ;;
	lint) need="$need libgtest-dev libgmock-dev libvterm-dev pkg-config libbenchmark-dev clang-format clang-tidy pyflakes3" ;;
	# Any npm will do (Node.js's own packages carry one that Debian's conflicts with).
	macos) command -v npm >/dev/null || need="$need npm" ;;
	# llvm-symbolizer (package llvm): the leak checker's suppressions
	# match routine names, which it needs to read.
	fuzz | clang) need="$need clang libclang-rt-${clang:?apt knows no clang}-dev llvm" ;;
	# The browser test: xterm.js in Chromium, joined to the program by
	# Python's websockets.
	browser) need="$need chromium nodejs npm xvfb xdotool python3 python3-websockets" ;;
	# The terminals come with their recommends: their fonts.
	capture)
		need="$need xvfb x11-utils x11-xkb-utils xdotool xterm rxvt-unicode kitty libgl1-mesa-dri tmux python3 stterm xfce4-terminal konsole qterminal mlterm alacritty foot weston"
		recommends=""
		;;
	# The Windows build: the cross compilers (-posix: GoogleTest needs
	# their threads) and GCC's sources for libbacktrace (xz-utils unpacks
	# them).
	windows) need="$need g++-mingw-w64-x86-64-posix gcc-$gcc-source xz-utils" ;;
	# Its tests: GoogleTest's sources, and wine to run them.
	windows-test) need="$need g++-mingw-w64-x86-64-posix gcc-$gcc-source xz-utils googletest wine" ;;
	*)
		echo "tools/deps.sh: no package set named '$set'" >&2
		echo "$usage" >&2
		exit 2
		;;
	esac
done

# Node.js installed from its own packages, not Debian's, carries npm and
# conflicts with Debian's npm: a package whose command is there counts as
# installed.
command_of() {
	case "$1" in
	nodejs) echo node ;;
	npm) echo npm ;;
	*) return 1 ;;
	esac
}
missing=""
for p in $(printf '%s\n' $need | sort -u); do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
		{ c=$(command_of "$p") && command -v "$c" >/dev/null; } ||
		missing="$missing $p"
done
[ -z "$missing" ] && exit 0

# What apt-get would install for them: "N packages, D MB to download, S MB
# on disk" (apt's megabytes), from a simulated install and the candidates'
# sizes; nothing when the package lists cannot tell (never updated).
amount() {
	apt-get -s -qq install $recommends $missing 2>/dev/null |
		awk '/^Inst /{print $2}' | sort -u >"$tmp" || return 0
	[ -s "$tmp" ] || return 0
	# shellcheck disable=SC2046
	apt-cache show --no-all-versions $(cat "$tmp") 2>/dev/null |
		awk -v n="$(wc -l <"$tmp")" '/^Size:/{d+=$2} /^Installed-Size:/{k+=$2}
			END{printf "%d packages, %d MB to download, %d MB on disk", n, d/1e6+0.5, k*1024/1e6+0.5}'
}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
size=$(amount)
install="apt-get install -y$recommends$missing"

if [ "$(id -u)" != 0 ]; then
	echo "Missing Debian packages${size:+ ($size)}. Install them as root with either line, then run make again:"
	echo "  sudo apt-get update && sudo $install"
	echo "  su -c 'apt-get update && $install'"
	exit 1
fi

# apt-get and dpkg say a few hundred lines for a first install: they go to a
# log, shown only when the install fails.
log=${TMPDIR:-/tmp}/velmora-deps.log
echo "Installing${size:+ $size}:$missing"
echo "  (apt-get update, then apt-get install -y$recommends; their output in $log)"
# Another apt-get may hold the locks for a while: wait for it (the install
# waits by itself; the update only fails, so it is tried again).
tries=0
until apt-get update -qq >"$log" 2>&1; do
	tries=$((tries + 1))
	[ $tries -lt 60 ] || {
		cat "$log" >&2
		exit 1
	}
	echo "apt-get update failed; trying again in 5 s" >&2
	sleep 5
done
DEBIAN_FRONTEND=noninteractive $install -qq -o DPkg::Lock::Timeout=600 >>"$log" 2>&1 || {
	tail -n 40 "$log" >&2
	echo "tools/deps.sh: the install failed; apt-get's whole output is in $log" >&2
	exit 1
}
