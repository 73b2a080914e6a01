#!/usr/bin/env bash
# Installs on Debian what the build, the tests, the browser tests and the
# benchmarks need, and nothing that is there already: each package is
# looked for by a file of its own, so that a machine that has everything
# installs nothing (and needs neither root nor the network). Run as root or
# as a user who may use sudo.
#
#   bash scripts/deps.sh
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
command -v man >/dev/null || need+=(man-db)
command -v strace >/dev/null || need+=(strace)
command -v git >/dev/null || need+=(git)
command -v clang++ >/dev/null || need+=(clang)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/ncursesw/curses.h ] || need+=(libncurses-dev)
[ -f /usr/include/nettle/sha2.h ] || need+=(nettle-dev)
[ -f /usr/include/archive.h ] || need+=(libarchive-dev)
command -v unzip >/dev/null || need+=(unzip)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
# vlweb's HTTP server library, its headers and its pkg-config file.
ls /usr/lib/*/pkgconfig/cpp-httplib.pc >/dev/null 2>&1 || need+=(libcpp-httplib-dev)
# The browser tests load the pages in headless chromium; the benchmarks
# load the server with ab and wrk.
command -v chromium >/dev/null || need+=(chromium)
command -v ab >/dev/null || need+=(apache2-utils)
command -v wrk >/dev/null || need+=(wrk)
# bench/web.sh times each request with curl.
command -v curl >/dev/null || need+=(curl)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null; then
  SUDO=(sudo)
else
  echo "scripts/deps.sh: to install ${need[*]}, run this as root or install sudo" >&2
  exit 1
fi
echo "scripts/deps.sh: installing ${need[*]}" >&2
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
