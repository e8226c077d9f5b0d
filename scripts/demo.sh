#!/usr/bin/env bash
# Compiles examples/hello.bas to a tape with its BASIC loader, runs it on the
# headless Spectrum of the test harness and shows the screen it leaves.
set -uo pipefail
build=${1:-build}
mvnc="$build/mvnc"
zxrun="$build/tests/zxrun"
tap="$build/hello.tap"
"$mvnc" --version || exit 1
echo "\$ mvnc -f tap -B -a -o $tap examples/hello.bas"
if ! "$mvnc" -f tap -B -a -o "$tap" examples/hello.bas; then
  echo "demo: examples/hello.bas did not compile; nothing was written" >&2
  exit 1
fi
echo "Running $tap on the headless ZX Spectrum 48K (LOAD \"\" through the ROM):"
out=$("$zxrun" --max-frames 1000 "$tap")
status=$?
# The 24 screen rows come first; the empty rows at the end are left out.
screen=$(printf '%s\n' "$out" | head -n 24 | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
echo "+--------------------------------+"
printf '%s\n' "$screen" | while IFS= read -r row; do printf '|%-32s|\n' "$row"; done
echo "+--------------------------------+"
printf '%s\n' "$out" | tail -n 2
if [ $status -ne 0 ]; then
  echo "demo: the program did not return to BASIC" >&2
  exit 1
fi
echo
echo "The tape is $tap. Load it in any ZX Spectrum emulator (for example"
echo "'fuse $tap', or LOAD \"\" with the tape inserted); its loader starts the program."
