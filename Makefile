# make run: install what is missing, build, start the program (under a
# virtual display when there is none). make test: install, build, run every
# test suite.
BUILD_DIR := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALI_AUTOMATION=ON -DTOVALI_WERROR=$(if $(CI),ON,OFF)

.PHONY: deps build run test clean

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

run: build
	@scripts/run-program

test: build
	@scripts/run-tests

clean:
	rm -rf $(BUILD_DIR) web/dist
