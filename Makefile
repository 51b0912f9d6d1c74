# The two set-up commands of the README, plus a few developer targets.
# Every target installs what it needs first (scripts/install-deps.sh is quick when all is present).

BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build test demo bench bench-startup bench-frame asan fuzz clean menu-shot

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
# of the title, the choice, a dialogue and the ending in $(BUILD)/demo-shots (the player's
# settings and read record in $(BUILD)/demo-user rather than the home folder).
demo: build
	rm -rf $(BUILD)/demo-shots
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/tsumugi $(BUILD)/demo-game --transcript; \
	else \
		$(BUILD)/tsumugi $(BUILD)/demo-game --headless --virtual-clock --transcript \
			--input demo/input/red.txt --shots $(BUILD)/demo-shots --user-dir $(BUILD)/demo-user; \
	fi

# The README's picture of the Screen menu, taken in a real window under Xvfb.
menu-shot: build
	TSUMUGI_MENU_SHOT=$(abspath docs/menu-bar.png) xvfb-run -a -s '-screen 0 1280x800x24' \
		$(BUILD)/tests/test_shell --gtest_filter=Overlay.MenuBarPictureForTheReadme

bench: build
	$(BUILD)/bench/tsumugi-bench

# Start-up time and peak memory of a tiny game and the demo against a bare SDL2/OpenGL
# program, interleaved over ROUNDS rounds (bench/startup).
ROUNDS ?= 10
bench-startup: build
	$(BUILD)/bench/startup/tsumugi-startup-bench --rounds $(ROUNDS)

# Presented frames in a real 1280x720 window on a virtual X display, partial redraw on and
# off, over FRAME_ROUNDS rounds (BEFORE=path/to/an/older/tsumugi adds its column).
FRAME_ROUNDS ?= 3
bench-frame: build
	xvfb-run -a -s "-screen 0 1920x1080x24" $(BUILD)/bench/frame/tsumugi-frame-bench \
		--rounds $(FRAME_ROUNDS) $(if $(BEFORE),--before $(BEFORE))

# Every target built with AddressSanitizer and UndefinedBehaviorSanitizer, tests run. Leak
# detection is off: Mesa's software GL driver leaks inside its own modules in every test
# that opens a device, which LeakSanitizer cannot attribute or suppress.
asan:
	ASAN_OPTIONS=detect_leaks=0 $(MAKE) test BUILD=build-asan CMAKE_ARGS="-DTSUMUGI_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# The image decoders, the movie containers, the Squirrel source guard, sound loading, the author's script checks, the script path
# (tokenizer and labels, expressions, a whole script in a headless engine, container readers),
# the text-list decoder, the bregexp operator texts and the settings files (setting.dat,
# already.dat, setting.ini), save snapshots, cursor files and scripted input under libFuzzer (clang), each run for FUZZ_SECONDS from seeds made by the engine's own
# encoders and from tests/e2e/cases. The engine's error reports go to stderr, which is
# closed while fuzzing; the folders are absolute because two targets work in a folder of
# their own. Not part of `make test`.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS := png jpeg bmp tga tlg squirrel sound lint tokens expression script_run container \
                text_list bregexp settings movie snapshot cursor scripted_input
fuzz: deps
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_seeds $(addprefix fuzz_,$(FUZZ_TARGETS))
	$(FUZZ_BUILD)/fuzz_seeds $(FUZZ_BUILD)/seeds tests/e2e/cases
	mkdir -p $(FUZZ_BUILD)/seeds/sound
	sox -n -r 22050 -c 1 -b 16 $(FUZZ_BUILD)/seeds/sound/tone.wav synth 0.05 sine 440
	sox -n -r 44100 -c 2 -b 8 $(FUZZ_BUILD)/seeds/sound/tone8.wav synth 0.05 sine 440
	oggenc -Q -c "COMMENT=setSample,0,100,2000" -o $(FUZZ_BUILD)/seeds/sound/tone.ogg \
		$(FUZZ_BUILD)/seeds/sound/tone.wav
	set -e; for t in $(FUZZ_TARGETS); do \
		case $$t in tokens|script_run) seeds=script;; *) seeds=$$t;; esac; \
		mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
		echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
		$(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=3072 \
			-malloc_limit_mb=3072 -timeout=20 -close_fd_mask=3 -print_final_stats=1 \
			$(abspath $(FUZZ_BUILD))/corpus/$$t $(abspath $(FUZZ_BUILD))/seeds/$$seeds; \
	done

clean:
	rm -rf build build-asan build-fuzz
