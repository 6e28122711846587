#!/usr/bin/env bash
# Set-up, build and run for a Debian 12 machine.
#   ./build.sh play   install what is missing, build the game and its data folder, start the game
#   ./build.sh test   install what is missing, build, run every test: the normal build (g++) with the benchmarks'
#                     smoke run, then the clang build with AddressSanitizer and UndefinedBehaviorSanitizer, which
#                     also holds the fuzz targets; in each build the whole-scene physics tests (label scenes) run
#                     on their own after the rest; last a clang build with ThreadSanitizer of just the test
#                     binaries that hold threaded suites, which runs those suites (label threads)
#   ./build.sh long   the long checks (soaks, large scenes, benchmarks proper) in the normal build
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
    llvm # the sanitizers' symbolizer: the leak suppressions name functions, which an unsymbolized report lacks
    libgtest-dev libgmock-dev libbenchmark-dev
    libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 libegl1 xvfb xauth
    locales libtinyxml-dev libfreetype-dev fonts-dejavu-core libstb-dev libfaudio-dev libbullet-dev
    libmimalloc-dev # the thread-memory benchmark's reference allocator, opened at run time; never linked
)

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
    local missing=()
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# build <folder> [cmake options...]: configure (a folder made with other options takes the new ones), then build
# incrementally.
build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j "$(nproc)"
}

# run_tests <folder> [ctest options...]
run_tests() {
    local dir=$1; shift
    (cd "$dir" && ${KORVALDE_TEST_LAUNCHER:-} ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@")
}

case ${1:-} in
    play)
        install_missing_packages
        build build
        cd build/data && exec ../korvalde
        ;;
    test)
        install_missing_packages
        build build
        run_tests build -LE 'long|scenes'
        run_tests build -L scenes
        # One clang build serves the sanitizer suite and the fuzz targets (file readers fuzzed for a short, bounded
        # time); benchmarks stay out of it: they prove nothing about memory safety.
        build build-sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVALDE_SANITIZE=ON \
            -DKORVALDE_FUZZ=ON -DKORVALDE_BENCH=OFF
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            run_tests build-sanitize -LE 'long|scenes'
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            run_tests build-sanitize -L scenes
        # ThreadSanitizer cannot share a process with AddressSanitizer, so it has a build of its own; that build
        # holds only the test binaries with threaded suites and what they link, and runs only those suites.
        build build-tsan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVALDE_TSAN=ON -DKORVALDE_BENCH=OFF
        # clang 14's ThreadSanitizer cannot place its shadow memory when the kernel randomises more than 28 bits of
        # mapping addresses (newer kernels' default); its tests then run without address randomisation.
        if (($(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28) > 28)); then
            KORVALDE_TEST_LAUNCHER="setarch $(uname -m) -R" run_tests build-tsan -L threads
        else
            run_tests build-tsan -L threads
        fi
        ;;
    long)
        install_missing_packages
        build build
        run_tests build -L long
        ;;
    *)
        echo "usage: $0 play|test|long" >&2
        exit 2
        ;;
esac
