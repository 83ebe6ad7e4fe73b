#!/bin/sh
# Installs the Debian packages a build needs, or says exactly how to.
#   tools/deps.sh build        what `make run` needs
#   tools/deps.sh test         what `make test` needs as well (the POSIX suites)
#   tools/deps.sh bench        what `make bench` needs as well
#   tools/deps.sh package      what `make package` needs as well, and lintian
#   tools/deps.sh lint         what `make lint` needs as well (it reads the
#                              tests and benchmarks too, so their packages
#                              come with it)
#   tools/deps.sh macos        what `make check-macos` needs as well (npm)
#   tools/deps.sh fuzz         what `make fuzz` needs as well
#   tools/deps.sh clang        what a build with Clang needs as well (make
#                              CXX=clang++: its sanitizer runtimes)
#   tools/deps.sh capture      what tools/capture-keys needs (the terminals, X)
#   tools/deps.sh windows      what `make windows` needs as well
#   tools/deps.sh windows-test what the Windows build's tests need as well
# Several sets may be named at once; they are installed together, in one
# apt-get. The Makefile names every set a make run needs at once. The
# package names are those of the Debian release installed, read from
# /etc/os-release (VELMORA_OS_RELEASE names another file, for the tests).
set -e
usage="usage: tools/deps.sh build|test|bench|package|lint|macos|fuzz|clang|capture|windows|windows-test ..."
[ $# -gt 0 ] || {
	echo "$usage" >&2
	exit 2
}
# The versions of each release's GCC and Clang, which a few package names
# carry: GCC's support libraries (libbacktrace) and its sources (the Windows
# build's libbacktrace, for the cross compiler of that same version), and
# Clang's runtimes (the sanitizers and libFuzzer).
os_release=${VELMORA_OS_RELEASE:-/etc/os-release}
release=$(sed -n 's/^VERSION_ID="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$os_release" 2>/dev/null || true)
case "$release" in
12) gcc=12 clang=14 ;;
13) gcc=14 clang=19 ;;
*)
	echo "tools/deps.sh: the package sets are those of Debian 12 and 13, and this system is" \
		"neither ($os_release: VERSION_ID=${release:-none}). Install the packages of" \
		"doc/building.md by hand." >&2
	exit 1
	;;
esac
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
	# Any npm will do (Node.js's own packages carry one that Debian's conflicts with).
	macos) command -v npm >/dev/null || need="$need npm" ;;
	lint) need="$need libgtest-dev libgmock-dev libvterm-dev pkg-config libbenchmark-dev clang-format clang-tidy" ;;
	fuzz | clang) need="$need clang libclang-rt-$clang-dev" ;;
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

missing=""
for p in $(printf '%s\n' $need | sort -u); do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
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
