# The two set-up commands of the README, plus a few developer targets.
# Every target installs what it needs first (scripts/install-deps.sh is quick when all is present).

BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build test demo bench asan clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/tsumugi-bench

# Every target built with AddressSanitizer and UndefinedBehaviorSanitizer, tests run.
asan:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DTSUMUGI_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

clean:
	rm -rf build build-asan
