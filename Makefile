# make run: install what is missing, build, start the program (under a
# virtual display when there is none). make test: install, build, run every
# test suite.
BUILD_DIR := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALI_AUTOMATION=ON -DTOVALI_WERROR=$(if $(CI),ON,OFF)

RELEASE_DIR := build-release
RELEASE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVALI_AUTOMATION=OFF -DTOVALI_TESTS=OFF

.PHONY: deps configure build program run test bench package clean

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

# Only what the program needs, so make run does not wait for the test suites.
program: configure
	cmake --build $(BUILD_DIR) --target tovali-mood-tracker click_sounds

run: program
	@scripts/run-program

test: build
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

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) web/dist
