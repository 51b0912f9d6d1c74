# The two set-up commands of the README, plus a few developer targets.
# Every target installs what it needs first (scripts/install-deps.sh is quick when all is present).

BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build test demo bench asan fuzz clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo game: in a window when there is a display, to be played; otherwise headless,
# played through by demo/input/red.txt, its story text on standard output and screenshots
# of the title, the choice, a dialogue and the ending in $(BUILD)/demo-shots.
demo: build
	rm -rf $(BUILD)/demo-shots
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/tsumugi $(BUILD)/demo-game --transcript; \
	else \
		$(BUILD)/tsumugi $(BUILD)/demo-game --headless --virtual-clock --transcript \
			--input demo/input/red.txt --shots $(BUILD)/demo-shots; \
	fi

bench: build
	$(BUILD)/bench/tsumugi-bench

# Every target built with AddressSanitizer and UndefinedBehaviorSanitizer, tests run. Leak
# detection is off: Mesa's software GL driver leaks inside its own modules in every test
# that opens a device, which LeakSanitizer cannot attribute or suppress.
asan:
	ASAN_OPTIONS=detect_leaks=0 $(MAKE) test BUILD=build-asan CMAKE_ARGS="-DTSUMUGI_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# The image decoders and the Squirrel source guard under libFuzzer (clang), each run for
# FUZZ_SECONDS from seeds made by the engine's own encoders (and small Squirrel programs).
# Not part of `make test`.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS := png jpeg bmp tga tlg squirrel
fuzz: deps
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_seeds $(addprefix fuzz_,$(FUZZ_TARGETS))
	$(FUZZ_BUILD)/fuzz_seeds $(FUZZ_BUILD)/seeds
	set -e; for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
		echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
		$(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=3072 \
			-malloc_limit_mb=3072 -print_final_stats=1 \
			$(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/seeds/$$t; \
	done

clean:
	rm -rf build build-asan build-fuzz
