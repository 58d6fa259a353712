# The two set-up commands: `make run` and `make test`. Both install any missing Debian
# packages first, then configure and build with CMake and Ninja.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
PRACTICE_PORT ?= 32887

.PHONY: all deps configure configure-strict build run test test-unit test-sanitize test-thread package bench fuzz clean

all: build

deps:
	@sh scripts/install-deps.sh

# Warnings stop the test builds (`make test`, and so CI) but never a player's or a packager's
# build: `make run` and a plain cmake configure leave -Werror off.
WERROR ?= ON

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure-strict: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAVELHORN_WERROR=$(WERROR)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Runs the client from its run folder, since its paths are relative to it. Builds only the
# programs and what they depend on (every asset of the run folder), not the tests and
# benchmarks: whatever they need at run time must be a dependency of their targets.
# Without ARGS: the practice game. The server starts in the background with the demo map and
# two easy bots, one a team, so whichever team the player joins is not the short one (its
# log in logs/practice-server.log); the client joins it, and the server stops when the
# client exits. If the port is taken, the map file opens instead, and the client says so in
# its window (GRAVELHORN_NOTICE).
# With ARGS (even empty, which opens the browser): the client alone with those arguments.
run: configure
ifeq ($(origin ARGS),undefined)
	cmake --build $(BUILD) -j $(JOBS) --target gravelhorn gravelhorn-server
	@cd $(BUILD)/run || exit 1; mkdir -p logs; \
	./gravelhorn-server --map maps/hills.vxl --bots 2 --bot-skill easy --bind 127.0.0.1 --port $(PRACTICE_PORT) \
	  > logs/practice-server.log 2>&1 & server=$$!; \
	trap 'kill $$server 2>/dev/null; wait $$server 2>/dev/null' EXIT INT TERM; \
	tries=0; \
	while kill -0 $$server 2>/dev/null && ! grep -q ': serving ' logs/practice-server.log && [ $$tries -lt 50 ]; do \
	  sleep 0.1; tries=$$((tries + 1)); \
	done; \
	if kill -0 $$server 2>/dev/null; then \
	  echo "Practice server on 127.0.0.1:$(PRACTICE_PORT) with two easy bots"; \
	  ./gravelhorn -aos://127.0.0.1:$(PRACTICE_PORT); \
	else \
	  tail -n 3 logs/practice-server.log; \
	  echo "Port $(PRACTICE_PORT) is taken (or the server failed): opening maps/hills.vxl without a server"; \
	  GRAVELHORN_NOTICE="No practice server (port $(PRACTICE_PORT) taken?): the map alone, no bots" \
	    ./gravelhorn maps/hills.vxl; \
	fi
else
	cmake --build $(BUILD) -j $(JOBS) --target gravelhorn
	cd $(BUILD)/run && ./gravelhorn $(ARGS)
endif

test: configure-strict build test-sanitize test-thread package
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L 'unit|fuzz'

# Everything with AddressSanitizer and UBSan: the unit and fuzz tests (with leak checks) and
# the real client in the program-level tests (without: the GL driver keeps its own).
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAVELHORN_WERROR=$(WERROR) \
	  -DGRAVELHORN_SANITIZE=address,undefined -DGRAVELHORN_BENCH=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L 'unit|fuzz'
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L program

# The tests that start threads, under ThreadSanitizer.
test-thread: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAVELHORN_WERROR=$(WERROR) \
	  -DGRAVELHORN_SANITIZE=thread -DGRAVELHORN_CLIENT=OFF -DGRAVELHORN_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target gravelhorn_tests
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L unit -R 'Thread'

# The Debian package from the build's install rules, checked by lintian (errors fail it).
package: build
	rm -rf $(BUILD)/package
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/package/*.deb

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	cd $(BUILD)/run && for b in ../bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	sh bench/frame_rate.sh $(BUILD)/run
	sh bench/hud_frame_rate.sh $(BUILD)/run
	sh bench/players_frame_rate.sh $(BUILD)
	sh bench/frame_budget.sh $(BUILD) $(BENCH_OTHER_BUILD)
	sh bench/memory.sh $(BUILD)/run
	sh bench/background_cpu.sh $(BUILD)/run

# Coverage-guided fuzzing with libFuzzer (clang): `make fuzz TARGET=fuzz_config`, for
# FUZZ_TIME seconds. The core library is instrumented too, so the fuzzer sees the parsers'
# branches. New inputs go to $(FUZZ_BUILD)/corpus/<name>, crashes to $(FUZZ_BUILD)/artifacts;
# the seeds in tests/fuzz/corpus/<name> are only read.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 60
FUZZ_NAME   = $(patsubst fuzz_%,%,$(TARGET))
fuzz:
	@sh scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DGRAVELHORN_LIBFUZZER=ON -DGRAVELHORN_SANITIZE=address,undefined -DGRAVELHORN_CLIENT=OFF -DGRAVELHORN_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(or $(TARGET),fuzz_targets)
	@if [ -z "$(TARGET)" ]; then \
	  echo "Built the fuzz targets; run one with make fuzz TARGET=<name>:"; ls $(FUZZ_BUILD)/tests | grep '^fuzz_[a-z]*$$'; \
	else \
	  mkdir -p $(FUZZ_BUILD)/corpus/$(FUZZ_NAME) $(FUZZ_BUILD)/artifacts && \
	  $(FUZZ_BUILD)/tests/$(TARGET) -max_total_time=$(FUZZ_TIME) -artifact_prefix=$(FUZZ_BUILD)/artifacts/$(FUZZ_NAME)- \
	    $(FUZZ_BUILD)/corpus/$(FUZZ_NAME) tests/fuzz/corpus/$(FUZZ_NAME); \
	fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
