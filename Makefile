# Quick start: `make demo` and `make test`; both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
# The five programs, and the headless Spectrum that the demo runs its tape on.
PROGRAMS = mvnc bankforge cutpages mkpages mvnpack
DEMO_TARGETS = $(PROGRAMS) zxrun
# A compiler cache, when one is installed, keeps rebuilds and fresh clones on
# this machine quick; paths below this folder count as the same in any clone.
CCACHE := $(shell command -v ccache 2>/dev/null)
CONFIGURE = cmake -S . -G Ninja -DMVN_WERROR=ON -DMVN_TESTS=ON $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR ?= $(CURDIR)
# The precompiled headers are cached too.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros
# The sanitizers stop a test at the first fault they see. ctest gives a test
# 300 s; the full sweeps under the sanitizers get longer.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Instrumented frames are several times larger: the trees at the compiler's
# nesting bounds need more than the usual 8 MiB of stack under the sanitizers.
SANITIZER_STACK = ulimit -s 65536

.PHONY: deps configure configure-asan build build-asan demo test test-full test-fast bench fuzz-programs fuzz-compiler clean

deps:
	@bash scripts/install-deps.sh

# These builds carry line tables only (-g1): enough for backtraces and the
# sanitizers' reports, and a quarter less compile time than full debug
# information. A tree for a debugger session is configured with the build
# type's usual -g.
configure: deps
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null

# The sanitizer build links the test code the normal build compiled (the same,
# uninstrumented, in both) instead of compiling it again.
configure-asan: configure
	@$(CONFIGURE) -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DMVN_SANITIZE=ON \
	  -DMVN_TEST_CODE_FROM=$(abspath $(BUILD)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: build configure-asan
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# Only the programs and the headless Spectrum, not the test binaries.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/demo.sh $(BUILD)

# The suite runs twice: once as built, once under AddressSanitizer + UBSan,
# where the sweeps over every operand pair run a seeded sample.
test: build build-asan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_STACK) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# As `make test`, with the full sweeps under the sanitizers too.
test-full: build build-asan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_STACK) && MVN_FULL_SWEEPS=1 $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 3600

test-fast: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Benchmarks (not part of the suite): compiled and interpreted programs timed on
# the headless Spectrum, and the compiler's own speed; writes bench/results.md.
bench: build
	@$(BUILD)/tests/mvn-bench --root . --mvnc $(BUILD)/mvnc --asm-dump $(BUILD)/tests/asm-dump --out bench/results.md

# More generated programs than the suite runs: COUNT programs of each mode from
# seed FIRST, in JOBS shards; minimised failures land in $(BUILD)/differential-failures.
FIRST ?= 1000
COUNT ?= 500
fuzz-programs: build
	@cd $(BUILD) && for i in $$(seq 0 $$(($(JOBS) - 1))); do \
	  MVN_DIFF_FIRST=$(FIRST) MVN_DIFF_COUNT=$(COUNT) GTEST_TOTAL_SHARDS=$(JOBS) GTEST_SHARD_INDEX=$$i \
	  tests/differential_tests --gtest_filter='Seeds/*' --gtest_brief=1 > fuzz-programs-$$i.log 2>&1 & done; \
	  wait; if cat fuzz-programs-*.log | grep -qE 'FAILED'; then cat fuzz-programs-*.log | grep -E 'FAILED|minimised'; exit 1; fi; \
	  echo "fuzz-programs: $(COUNT) programs of each mode from seed $(FIRST), no mismatch"

# Whole-compiler fuzzing under the sanitizers: COUNT inputs of each of
# FUZZ_TARGETS from input FIRST, in JOBS shards through the sanitizer build's
# mvnc; defective inputs land in $(ASAN_BUILD)/fuzz-failures.
FUZZ_TARGETS ?= basic asm bank-layout paging
fuzz-compiler: build-asan
	@cd $(ASAN_BUILD) && $(SANITIZER_STACK) && rm -f fuzz-compiler-*.log && per=$$(( ($(COUNT) + $(JOBS) - 1) / $(JOBS) )); \
	  for t in $(FUZZ_TARGETS); do \
	    for i in $$(seq 0 $$(($(JOBS) - 1))); do \
	      f=$$(( $(FIRST) + $$i * $$per )); n=$$(( $(FIRST) + $(COUNT) - $$f )); [ $$n -gt $$per ] && n=$$per; \
	      [ $$n -gt 0 ] && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	        tests/mvn-fuzz $$t $$n $$f > fuzz-compiler-$$t-$$i.log 2>&1 & \
	    done; wait; \
	  done; \
	  if cat fuzz-compiler-*.log | grep -E 'kept in'; then exit 1; fi; \
	  echo "fuzz-compiler: $(COUNT) inputs of each of $(FUZZ_TARGETS) from $(FIRST), no defect"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
