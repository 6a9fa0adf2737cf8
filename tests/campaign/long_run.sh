#!/usr/bin/env bash
# The fault campaign for a given number of steps, from a given first seed:
#   tests/campaign/long_run.sh STEPS [SEED [STEPS_PER_SEED]]
# PRESET=asan runs it under AddressSanitizer and UBSan (default: the debug build).
set -euo pipefail
cd "$(dirname "$0")/../.."
preset=${PRESET:-default}
dir=build
[ "$preset" = asan ] && dir=build-asan
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target fault_campaign_run >/dev/null
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$dir/tests/campaign/fault_campaign_run" "$@"
