#!/bin/sh
# Installs the Debian packages a build needs, or says exactly how to.
#   tools/deps.sh build   what `make run` needs
#   tools/deps.sh test    what `make test` needs as well
#   tools/deps.sh bench   what `make bench` needs as well
#   tools/deps.sh package what `make package` needs as well, and lintian
#   tools/deps.sh lint    what `make lint` needs as well (it reads the tests
#                         and benchmarks too, so their packages come with it)
#   tools/deps.sh fuzz    what `make fuzz` needs as well
#   tools/deps.sh capture what tools/capture-keys needs (the terminals, X)
#   tools/deps.sh windows what `make windows` and its tests need as well
# Several sets may be named at once; they are installed together.
set -e
usage="usage: tools/deps.sh build|test|bench|package|lint|fuzz|capture|windows ..."
[ $# -gt 0 ] || {
	echo "$usage" >&2
	exit 2
}
# The build set, which every other set builds on: libncurses-dev for libtinfo,
# which reads the terminal's description.
need="cmake make g++ libgcc-12-dev libncurses-dev"
for set in "$@"; do
	case "$set" in
	build) ;;
	test) need="$need libgtest-dev libgmock-dev libvterm-dev pkg-config valgrind locales man-db zsh" ;;
	bench) need="$need libbenchmark-dev strace" ;;
	package) need="$need dpkg-dev file lintian" ;;
	lint) need="$need libgtest-dev libgmock-dev libvterm-dev pkg-config libbenchmark-dev clang-format clang-tidy" ;;
	fuzz) need="$need clang libclang-rt-14-dev" ;;
	capture) need="$need xvfb x11-utils x11-xkb-utils xdotool xterm rxvt-unicode kitty libgl1-mesa-dri tmux python3 stterm xfce4-terminal konsole qterminal mlterm alacritty foot weston" ;;
	# The Windows build: the cross compilers (-posix: GoogleTest needs
	# their threads), GCC's sources for libbacktrace (xz-utils unpacks
	# them), GoogleTest's sources, and wine to run the tests. Without
	# recommends: wine's fonts, sound and graphics are not needed here.
	windows)
		need="$need g++-mingw-w64-x86-64-posix gcc-12-source xz-utils googletest wine"
		lean="--no-install-recommends"
		;;
	*)
		echo "tools/deps.sh: no package set named '$set'" >&2
		echo "$usage" >&2
		exit 2
		;;
	esac
done

missing=""
for p in $need; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
		missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
	echo "Installing:$missing"
	# Another apt-get may hold the locks for a while: wait for it (the
	# install waits by itself; the update only fails, so it is tried again).
	tries=0
	until apt-get update -qq; do
		tries=$((tries + 1))
		[ $tries -lt 60 ] || exit 1
		echo "apt-get update failed; trying again in 5 s" >&2
		sleep 5
	done
	DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq ${lean:-} $missing
else
	echo "Missing Debian packages. Install them with:"
	echo "  sudo apt-get install -y$missing"
	exit 1
fi
