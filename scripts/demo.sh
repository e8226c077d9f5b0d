#!/usr/bin/env bash
# Builds the example with mvnc and shows what the tool chain does so far.
set -uo pipefail
build=${1:-build}
"$build/mvnc" --version
"$build/mvnc" -f tap -B -a -o "$build/hello.tap" examples/hello.bas && echo "wrote $build/hello.tap"
