#!/usr/bin/env bash
# Set-up, build, install and test in one place.
#   bash tools/qorb.sh run    install what the build needs, build, install the plug-in and its presets,
#                             render a demo clip through it
#   bash tools/qorb.sh test   install what the build needs, build, run the whole test suite
#                             (--quick: the Release build and the tests labelled quick only)
#   bash tools/qorb.sh package  install what the build needs, build, write the Debian package and
#                               the tarball into dist/ (or QORB_DIST_DIR)
#   bash tools/qorb.sh fuzz [SECONDS]  a long fuzz campaign: every fuzz target SECONDS (default
#                               600) in the AddressSanitizer build; QORB_FUZZ_JOBS processes each
#                               (default: every core), QORB_FUZZ_TARGETS="fuzz_lv2_host ..." for some
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QORB_BUILD_DIR:-$root/build}"

packages=(
    build-essential cmake ninja-build pkg-config ccache mold patch
    juce-modules-source juce-tools
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libfreetype-dev libfontconfig1-dev libflac-dev
    libgtest-dev libbenchmark-dev libexpat1-dev liblilv-dev libhwy-dev
    libvorbis-dev lmms-common
    clang libclang-rt-14-dev
    xvfb xauth
    lintian
    ardour
)

install_dependencies() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# juce_core embeds __DATE__, and our units include the framework's precompiled headers: without
# these ccache would reuse none of their objects.
export CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime

configure() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# What the main job uses: the plug-ins (with the factory bank for hosts' preset browsers) and the
# tools it runs. The tests and benchmarks are not built.
main_job_targets=(QORB_VST3 QORB_LV2 qorb_host_presets qorb-host qorb-presets qorb-demo qorb-render qorb-screenshot)

install_plugin() {
    local artefacts="$build/QORB_artefacts/Release"
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/QORB.vst3"
    cp -r "$artefacts/VST3/QORB.vst3" "$HOME/.vst3/"
    echo "Installed $HOME/.vst3/QORB.vst3"
    mkdir -p "$HOME/.lv2"
    rm -rf "$HOME/.lv2/QORB.lv2"
    cp -r "$artefacts/LV2/QORB.lv2" "$HOME/.lv2/"
    echo "Installed $HOME/.lv2/QORB.lv2"

    # Factory presets go where the plug-in's preset menu looks for them, in folders by use; the
    # earlier releases' flat copies, and the presets since renamed, make way for them.
    local presets="$HOME/7rq2/PluginData/QORB/Presets"
    local old
    for old in "Warm Glue" "Bass Grit" "Parallel Crunch" "Tape Sheen" "Lo-Fi Digital" "Drum Smash" \
               "Vocals/Radio Voice" "Creative/Telephone" "Creative/Broken Radio" "Bass/Clean Sub, Dirty Top" \
               "Bass/Growl Bass" "Vocals/Warm Vocal" "Mix Bus/Punchy Mix Bus" "Mastering/Loudness Edge"; do
        rm -f "$presets/$old.preset"
    done
    "$build/tools/qorb-presets" "$presets" >/dev/null
    echo "Installed factory presets in $presets"
    # The same bank for VST3 hosts' preset browsers (the LV2 bundle carries its own).
    local vst3presets="$HOME/.vst3/presets/7RQ2/QORB"
    rm -rf "$vst3presets"
    mkdir -p "$vst3presets"
    cp -r "$build/host-presets/vst3/7RQ2/QORB/." "$vst3presets/"
    echo "Installed VST3 presets in $vst3presets"
}

render_demo() {
    local demo="$build/demo"
    mkdir -p "$demo"
    "$build/tools/qorb-demo" "$demo/groove.wav" >/dev/null
    "$build/tools/qorb-render" --preset "$HOME/7rq2/PluginData/QORB/Presets/Drums/Drum Smash.preset" \
        "$demo/groove.wav" "$demo/groove-drum-smash.wav"
    echo "Rendered $demo/groove.wav through the \"Drum Smash\" preset into $demo/groove-drum-smash.wav"

    # And a picture of the editor playing that groove.
    with_display "$build/tools/qorb-screenshot" --preset "$HOME/7rq2/PluginData/QORB/Presets/Drums/Drum Smash.preset" \
        --audio "$demo/groove.wav" "$demo/editor.png"
}

# Both packages, made by CPack from the build's install rules, into the distribution folder.
make_packages() {
    local dist="${QORB_DIST_DIR:-$root/dist}"
    mkdir -p "$dist"
    rm -rf "$build/packages"
    (cd "$build" && cpack -G "DEB;TGZ" -B "$build/packages" >/dev/null)
    # The version the build was configured with (the project's own, from CMakeLists.txt).
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    for file in "qorb_${version}_amd64.deb" "QORB-${version}-linux-x86_64.tar.gz"; do
        cp "$build/packages/$file" "$dist/$file"
        echo "$dist/$file"
    done
}

# Runs "$@" with its output in LOG, then prints that log: stages that run side by side keep
# their outputs apart. The status is the command's.
logged() {
    local log=$1
    shift
    local status=0
    "$@" >"$log" 2>&1 || status=$?
    cat "$log"
    return $status
}

# A compile that runs beside a test stage yields the processor to it, so the tests' timing is
# the same as on a quiet machine.
background_build() {
    nice -n 15 cmake --build "$@"
}

run_ctest() {
    local dir=$1
    shift
    (cd "$dir" && with_display ctest --output-on-failure -j2 "$@")
}

asan_tests() {
    (
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
        export LSAN_OPTIONS=suppressions="$root/tests/lsan.supp"
        run_ctest "$asan"
    )
}

tsan_tests() {
    (
        export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
        run_ctest "$tsan"
    )
}

asan="$root/build-asan"
tsan="$root/build-tsan"
tsan_targets=(dsp_tests module_tests analyser_tests reliability_tests editor_tests)

configure_sanitizers() {
    # Line tables are all a sanitizer's reports need: full debug information only made every
    # compile and link slower.
    CC=clang CXX=clang++ cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
        -DQORB_SANITIZE=address -DQORB_FUZZ=ON >/dev/null
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
        -DQORB_SANITIZE=thread >/dev/null
}

# The whole suite: the Release build's tests, then AddressSanitizer + UndefinedBehaviorSanitizer
# (clang, which also runs the fuzz targets for a bounded number of inputs) on every suite, then
# ThreadSanitizer on the suites where threads meet. Each sanitizer build compiles while the stage
# before it runs its tests, which mostly wait on child processes, the display and the clock.
full_suite() {
    local logs="$build/stage-logs" status=0
    mkdir -p "$logs"
    configure_sanitizers

    echo "== Release: tests, while the AddressSanitizer build compiles"
    background_build "$asan" >"$logs/asan-build.log" 2>&1 &
    local asan_build=$!
    logged "$logs/release-tests.log" run_ctest "$build" || status=$?
    wait $asan_build || { cat "$logs/asan-build.log"; return 1; }
    [ $status -eq 0 ] || return $status

    echo "== AddressSanitizer: tests, while the ThreadSanitizer build compiles"
    background_build "$tsan" --target "${tsan_targets[@]}" >"$logs/tsan-build.log" 2>&1 &
    local tsan_build=$!
    logged "$logs/asan-tests.log" asan_tests || status=$?
    wait $tsan_build || { cat "$logs/tsan-build.log"; return 1; }
    [ $status -eq 0 ] || return $status

    echo "== ThreadSanitizer: tests"
    tsan_tests
}

# Every fuzz target of the AddressSanitizer build for $1 seconds, one after another, each on
# QORB_FUZZ_JOBS processes, from its committed corpus and what earlier campaigns added to its
# work folder. A crash, hang or runaway allocation does not stop a campaign: each input that
# caused one is kept in build-asan/fuzz-findings/<target>/, and the status says whether any did.
fuzz_campaign() {
    local seconds=$1 jobs=${QORB_FUZZ_JOBS:-$(nproc)} failed=0
    local sanitizers=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
                      LSAN_OPTIONS=suppressions="$root/tests/lsan.supp")
    local name binary corpus options
    while IFS=$'\t' read -r name binary corpus options; do
        [ -z "${QORB_FUZZ_TARGETS:-}" ] || [[ " $QORB_FUZZ_TARGETS " == *" $name "* ]] || continue
        local work="$asan/tests/fuzz/$name-campaign" found="$asan/fuzz-findings/$name"
        mkdir -p "$work" "$found"
        touch "$found/.started"
        echo "== $name: $seconds s on $jobs processes (log: $found/campaign.log)"
        # shellcheck disable=SC2086 # the target's options are separate words
        (cd "$found" && env "${sanitizers[@]}" "$binary" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$found/" $options \
            "$work" "$corpus" >"$found/campaign.log" 2>&1) || true
        local new
        new=$(find "$found" -maxdepth 1 -type f -newer "$found/.started" \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
        echo "   $new input(s) that failed, in $found"
        ((new == 0)) || failed=1
    done <"$asan/tests/fuzz/campaign.txt"
    return $failed
}

with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    fi
}

case "${1:-}" in
    run)
        install_dependencies
        configure
        cmake --build "$build" --target "${main_job_targets[@]}"
        install_plugin
        "$build/tools/qorb-host" "$HOME/.vst3/QORB.vst3"
        render_demo
        ;;
    test)
        install_dependencies
        configure -DQORB_BUILD_TESTS=ON -DQORB_BUILD_BENCH=ON
        if [ "${2:-}" = "--quick" ]; then
            cmake --build "$build"
            run_ctest "$build" -L quick
        else
            # The benchmarks are compiled with the suite (run by hand), so they cannot rot.
            cmake --build "$build" --target all benchmarks
            if [ "${QORB_SKIP_SANITIZERS:-0}" = 1 ]; then
                run_ctest "$build"
            else
                full_suite
            fi
        fi
        ;;
    package)
        install_dependencies
        configure
        cmake --build "$build"
        make_packages
        ;;
    fuzz)
        install_dependencies
        configure_sanitizers
        mapfile -t fuzz_targets < <(cut -f1 "$asan/tests/fuzz/campaign.txt")
        cmake --build "$asan" --target "${fuzz_targets[@]}"
        fuzz_campaign "${2:-600}"
        ;;
    *)
        echo "usage: $0 run | test [--quick] | package | fuzz [SECONDS]" >&2
        exit 2
        ;;
esac
