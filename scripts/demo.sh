#!/usr/bin/env bash
# Builds the example with mvnc and shows what the tool chain does so far.
set -uo pipefail
build=${1:-build}
mvnc="$build/mvnc"
"$mvnc" --version || exit 1
echo "\$ mvnc -f tap -B -a -o $build/hello.tap examples/hello.bas"
err=$("$mvnc" -f tap -B -a -o "$build/hello.tap" examples/hello.bas 2>&1)
status=$?
[ -n "$err" ] && echo "$err"
if [ $status -eq 0 ]; then
  echo "wrote $build/hello.tap"
elif [ "$err" = "mvnc: internal error: NotBuiltYet" ]; then
  # Expected while the compile stages are still being built; anything else is a fault.
  echo "(the compile stages behind -f tap are not built yet; nothing was written)"
else
  exit $status
fi
echo "\$ mvnc -f ir -o $build/hello.ic examples/hello.bas"
"$mvnc" -f ir -o "$build/hello.ic" examples/hello.bas || exit 1
cat "$build/hello.ic"
exit 0
