#!/usr/bin/env bash
# Set-up, build and run in one step, on a fresh Debian 12 machine or an old one.
#   ./dev.sh run        build and start the terminal on the built-in simulated boards
#   ./dev.sh test       build and run the tests
#   ./dev.sh sanitize   build and run the tests under AddressSanitizer + UBSan
#   ./dev.sh bench      build optimized and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"

# fonts-freefont-ttf draws the control pictures (␍, ␊, ...) that stand for control bytes;
# python3 runs the reference board server (examples/board_server.py) and its tests.
packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev fonts-freefont-ttf python3)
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
*)
    sed -n '2,7p' "$0"
    exit 2
    ;;
esac
