# The two commands of the README, `make run` and `make test`, and `make demo`.
JOBS ?= $(shell nproc)

.PHONY: deps release run demo debug test bench fuzz clean translations

deps:
	./tools/install-deps.sh

# The release tree: every target, or only BUILD_TARGETS where a command names them.
release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) $(if $(BUILD_TARGETS),--target $(BUILD_TARGETS))

# Builds only the program it starts.
run: BUILD_TARGETS = Quillomark
run: release
	./build/release/Quillomark $(ARGS)

# The synthetic example, written again when make-example is newer than it, run by the program at once.
# In English, as the README and its picture show it, unless ARGS says otherwise (ARGS= for Japanese). Its
# status is the program's: once the window is closed, 1 when the run said an error line.
EXAMPLE := build/release/example

demo: ARGS ?= -e
demo: BUILD_TARGETS = Quillomark make-example
demo: release
	@if [ ! $(EXAMPLE)/example.bat -nt build/release/tools/make-example ]; then \
	  ./build/release/tools/make-example $(EXAMPLE) || exit 1; fi
	./build/release/Quillomark $(ARGS) -b $(EXAMPLE)/example.bat -x

debug: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

test: debug
	ctest --preset debug -j $(JOBS)

# Only the benchmark programs: the glob also matches their bench_*_autogen folders.
bench: release
	@for b in build/release/bench/bench_*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; \
	done

# Every reader of outside input fuzzed (fuzz/run.sh): each target for SECONDS seconds, FUZZ_JOBS at a
# time, or only TARGET (make fuzz TARGET=tiff SECONDS=600). The targets run in FUZZ_DIR, outside the
# checkout (~/.cache/quillomark-fuzz by default): findings go to FUZZ_DIR/findings/<target>/.
SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
fuzz:
	FUZZ_DIR="$(FUZZ_DIR)" ./fuzz/run.sh $(SECONDS) $(FUZZ_JOBS) $(TARGET)

clean:
	rm -rf build

# Refresh the translation source from every tr() text and form, the earlier builds' own forms and code in
# builds/b*/ included: one source serves all four builds (translations are then written into it).
translations:
	lupdate -locations none -no-obsolete core images display analysis batch mainwindow forms \
	  $(wildcard builds/b*/) -ts resources/Quillomark_ja_JP.ts
