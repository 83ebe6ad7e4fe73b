#!/bin/sh
# Installs the Debian packages a build needs, or says exactly how to.
#   tools/deps.sh build   what `make run` needs
#   tools/deps.sh test    what `make test` needs as well
#   tools/deps.sh bench   what `make bench` needs as well
#   tools/deps.sh package what `make package` needs as well
#   tools/deps.sh lint    what `make lint` needs as well (it reads the tests
#                         and benchmarks too, so their packages come with it)
#   tools/deps.sh windows what `make windows` and its tests need as well
set -e
need="cmake make g++ libgcc-12-dev"
case "$1" in
test) need="$need libgtest-dev libgmock-dev libvterm-dev pkg-config valgrind locales" ;;
bench) need="$need libbenchmark-dev strace" ;;
package) need="$need dpkg-dev file" ;;
lint) need="$need libgtest-dev libgmock-dev libvterm-dev pkg-config libbenchmark-dev clang-format clang-tidy" ;;
fuzz) need="$need clang libclang-rt-14-dev" ;;
# The Windows build: the cross compilers (-posix: GoogleTest needs their
# threads), GCC's sources for libbacktrace (xz-utils unpacks them),
# GoogleTest's sources, and wine to run the tests. Without recommends: wine's
# fonts, sound and graphics libraries are not needed for console programs.
windows)
	need="$need g++-mingw-w64-x86-64-posix gcc-12-source xz-utils googletest wine"
	lean="--no-install-recommends"
	;;
esac

missing=""
for p in $need; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
		missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
	echo "Installing:$missing"
	apt-get update -qq
	DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ${lean:-} $missing
else
	echo "Missing Debian packages. Install them with:"
	echo "  sudo apt-get install -y$missing"
	exit 1
fi
