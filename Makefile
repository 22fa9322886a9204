# make run: install what is missing, build, start the program (under a
# virtual display when there is none). make test: install, build, run every
# test suite.
BUILD_DIR := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALI_AUTOMATION=ON -DTOVALI_WERROR=$(if $(CI),ON,OFF)

.PHONY: deps configure build program run test bench clean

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

clean:
	rm -rf $(BUILD_DIR) web/dist
