# The two set-up commands: `make run` and `make test`. Both install any missing Debian
# packages first, then configure and build with CMake and Ninja.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
ARGS       ?= maps/hills.vxl

.PHONY: all deps configure build run test test-unit test-sanitize test-thread bench fuzz clean

all: build

deps:
	@sh scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Runs the client from its run folder, since its paths are relative to it. Builds only the
# client and what it depends on (every asset of the run folder), not the tests and benchmarks:
# whatever the client needs at run time must be a dependency of the `gravelhorn` target.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target gravelhorn
	cd $(BUILD)/run && ./gravelhorn $(ARGS)

test: build test-sanitize test-thread
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L 'unit|fuzz'

# Everything with AddressSanitizer and UBSan: the unit and fuzz tests (with leak checks) and
# the real client in the program-level tests (without: the GL driver keeps its own).
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DGRAVELHORN_SANITIZE=address,undefined -DGRAVELHORN_BENCH=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L 'unit|fuzz'
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L program

# The tests that start threads, under ThreadSanitizer.
test-thread: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DGRAVELHORN_SANITIZE=thread -DGRAVELHORN_CLIENT=OFF -DGRAVELHORN_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target gravelhorn_tests
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L unit -R 'Thread'

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	cd $(BUILD)/run && for b in ../bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	sh bench/frame_rate.sh $(BUILD)/run
	sh bench/hud_frame_rate.sh $(BUILD)/run
	sh bench/memory.sh $(BUILD)/run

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
