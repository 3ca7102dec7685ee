# Zelto's front door. `make run` starts the program, `make test` runs every
# test; both install what is missing first.
SHELL := /bin/bash
.DEFAULT_GOAL := run

BUILD      ?= build
TEST_BUILD ?= build-test
TSAN_BUILD ?= build-tsan
CORE_BUILD ?= build-core
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# The three builds of `make test` compile each library's and test program's
# files in batches of eight: the JSON, test and sanitizer headers are then
# compiled and their templates generated once a batch, not once a file,
# which halves the CPU time of a fresh `make test`. UNITY= turns it off.
UNITY      ?= -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
# The test builds keep only what a backtrace needs (functions and lines, as
# the sanitizers print them), not the variables: a quarter less compiling.
# So does the program's own build.
TEST_DEBUG := -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
APP_DEBUG  := "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

.PHONY: deps web web-test configure build app build-test test unit-test core-test tsan-test e2e run bench fuzz clean

deps:
	@bash scripts/deps.sh

# The front end: npm packages only when the lock file changed.
web: deps
	@if [ -f web/package.json ]; then \
	  cd web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } && npm run build; \
	fi

web-test: web
	@if [ -f web/package.json ]; then cd web && npm test; fi

configure: web
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(APP_DEBUG) -DZELTO_TESTS=OFF $(UNITY)

# Everything of the release build, the benchmarks' programs included.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the programs a user runs: the panel and zelto-host. `make run` and the
# end-to-end tests need no benchmark, which are a quarter of the build.
app: configure
	cmake --build $(BUILD) -j $(JOBS) --target zelto zelto-host

build-test: web
	cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug $(TEST_DEBUG) -DZELTO_SANITIZE=ON -DZELTO_BENCH=OFF $(UNITY)
	cmake --build $(TEST_BUILD) -j $(JOBS)

unit-test: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The portable core alone, without GTK, WebKitGTK, libsecret or X11: it must
# build and pass its tests on its own (unsanitized, so it builds quickly).
core-test: deps
	cmake -S . -B $(CORE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug $(TEST_DEBUG) -DZELTO_DESKTOP=OFF -DZELTO_BENCH=OFF $(UNITY)
	cmake --build $(CORE_BUILD) -j $(JOBS)
	cd $(CORE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests of the shared utilities, the sessions (the readers' among them)
# and the checkpoint under ThreadSanitizer, which cannot share a build with
# AddressSanitizer: the portable core up to the command handler, and only
# those folders' test programs. Not part of `make test`, which it would take past its half hour
# on two cores; tests/support/tsan_suppressions.txt says what it lets pass.
tsan-test: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=thread -DZELTO_DESKTOP=OFF \
	  -DZELTO_BENCH=OFF -DZELTO_ONLY="util;sessions;checkpoint;lib" $(UNITY)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tests-util tests-sessions tests-checkpoint
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/support/tsan_suppressions.txt" \
	  ctest --output-on-failure -j $(JOBS) -L '^(util|sessions|checkpoint)$$'

e2e: app
	@if [ -x tests/e2e/run.sh ]; then tests/e2e/run.sh $(BUILD); fi

test: unit-test core-test web-test e2e

run: app
	@if [ -x $(BUILD)/src/shell/zelto ]; then \
	  exec $(BUILD)/src/shell/zelto; \
	else \
	  echo "Zelto's back end is built ($(BUILD)/tools/zelto-host); the desktop panel program is not part of this build yet."; \
	fi

bench: build
	bash bench/run.sh $(BUILD)

# The readers' fuzzing targets, each run for FUZZ_SECONDS (not part of test).
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZELTO_FUZZ=ON -DZELTO_TESTS=OFF -DZELTO_BENCH=OFF -DZELTO_DESKTOP=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_claude_code fuzz_codex fuzz_antigravity fuzz_parse_resume \
	  fuzz_chat_export fuzz_copilot fuzz_cline fuzz_gemini_continue fuzz_aider fuzz_database_rows
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(CORE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
