#!/usr/bin/env bash
# Set-up, build and run in one step, on a fresh Debian 12 machine or an old one.
#   ./dev.sh run        build and start the terminal on the built-in simulated boards
#   ./dev.sh test       build and run the tests
#   ./dev.sh sanitize   build and run the tests under AddressSanitizer + UBSan
#   ./dev.sh tsan       build and run the library's thread test under ThreadSanitizer
#   ./dev.sh bench      build optimized and run the benchmarks
#   ./dev.sh sim [...]  build and serve the Verilog echo design as a board (Verilator)
#   ./dev.sh package    build optimized and make the Debian package in build-package/
set -euo pipefail
cd "$(dirname "$0")"

# python3 runs the reference board server (examples/board_server.py) and its tests;
# verilator builds the Verilog board (examples/verilog/), python3-serial the UART bridge;
# openssh-server and openssh-client run the test of a board reached through ssh;
# bsdextrautils brings hexdump, which the saved hex dump is checked against;
# libvterm-dev (found through pkg-config) draws the console view, and python3-pyte
# is the reference emulator its tests compare screens with; dialog and vttest are
# the full-screen programs its end-to-end test runs on the far end of a serial line;
# lrzsz (sb, rz and kin) moves files over a board, and its tests run it on both ends.
packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev python3
          verilator python3-serial openssh-server openssh-client bsdextrautils
          pkg-config libvterm-dev python3-pyte dialog vttest lrzsz)
# The benchmarks measure drawing on a real X server too: a virtual one, xvfb-run's.
bench_packages=(xvfb xauth)

install_missing() {
    local missing=()
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

case "${1:-}" in
run)
    install_missing
    build default
    exec ./build/app/talvoren-terminal
    ;;
test)
    install_missing
    build default
    ctest --preset default
    ;;
sanitize)
    install_missing
    build asan
    ctest --preset asan
    ;;
tsan)
    install_missing
    build tsan
    ctest --preset tsan
    ;;
bench)
    install_missing "${bench_packages[@]}"
    build release
    # The build leaves folders named bench_* beside the programs. bench_window
    # measures a window on a display, so it runs on the X server only.
    for b in build-release/bench/bench_*; do
        if [ -f "$b" ] && [ -x "$b" ] && [ "${b##*/}" != bench_window ]; then
            QT_QPA_PLATFORM=offscreen "$b"
        fi
    done
    # The offscreen platform hides what painting costs on a display: the panes'
    # figures again on an X server, and the window beside a bare one.
    echo
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
        sh -c 'build-release/bench/bench_receive && echo && build-release/bench/bench_window'
    ;;
sim)
    install_missing
    cmake --preset default >/dev/null
    cmake --build --preset default --target verilog_board
    exec ./build/examples/verilog/verilog_board "${@:2}"
    ;;
package)
    # dpkg-shlibdeps (dpkg-dev) computes the dependencies; CPack finds the
    # programs and libraries to give it with `file`.
    install_missing dpkg-dev file
    build package
    cpack --preset package
    ls build-package/talvoren-terminal_*.deb
    ;;
*)
    # The comment at the top, up to the first line of code.
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    exit 2
    ;;
esac
