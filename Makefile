# make run: install what is missing, build, start the program (under a
# virtual display when there is none). make test: install, build, run every
# test suite.
BUILD_DIR := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALI_AUTOMATION=ON -DTOVALI_WERROR=$(if $(CI),ON,OFF)

RELEASE_DIR := build-release
RELEASE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVALI_AUTOMATION=OFF -DTOVALI_TESTS=OFF

FUZZ_DIR := $(BUILD_DIR)/fuzz
FUZZ_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALI_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
FUZZ_SECONDS ?= 60

.PHONY: deps configure build program run test bench package fuzz-build fuzz soak clean

deps:
	@scripts/install-deps

# Configures every time (a no-op when nothing changed), so that CI's flags
# always apply to an already configured tree.
configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

# Only what the program needs, so make run does not wait for the test suites.
program: configure
	cmake --build $(BUILD_DIR) --target tovali-mood-tracker click_sounds

run: program
	@scripts/run-program

test: build fuzz-build
	@scripts/run-tests

# The benchmarks under bench/: figures to read, never a pass or a fail.
bench: configure
	cmake --build $(BUILD_DIR) --target benchmarks
	@bench/run

# The Debian package and the update archive, from a release build of its own
# (no automation, no tests): only the program and its sounds are compiled.
package: deps
	cmake -S . -B $(RELEASE_DIR) $(RELEASE_FLAGS)
	cmake --build $(RELEASE_DIR) --target tovali-mood-tracker click_sounds
	cd $(RELEASE_DIR) && cpack -G DEB
	scripts/make-update-archive $(RELEASE_DIR)

# The fuzz targets (tests/fuzz), built with clang and the sanitizers apart
# from the program's build; make fuzz runs each for FUZZ_SECONDS.
fuzz-build: deps
	cmake -S . -B $(FUZZ_DIR) $(FUZZ_FLAGS)
	cmake --build $(FUZZ_DIR)

fuzz: fuzz-build
	@scripts/run-fuzzers --seconds $(FUZZ_SECONDS)

# The crash soak (bench/soak): SOAK_CYCLES kill -9 cycles of the real program.
SOAK_CYCLES ?= 500
soak: program
	@/usr/bin/python3 bench/soak --cycles $(SOAK_CYCLES)

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) web/dist
