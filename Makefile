# Two entry points for a newcomer: `make run` and `make test`.
# Both install any missing Debian package first (see tools/deps.sh).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all run test test-plain test-sanitize clean

all:
	@sh tools/deps.sh build
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: all
	./$(BUILD)/velmora

# The whole suite twice: as built for use, and under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the Windows build's tests under wine.
test: test-plain test-sanitize test-windows

test-plain:
	@sh tools/deps.sh test
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVELMORA_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize:
	@sh tools/deps.sh test
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TESTS=ON -DVELMORA_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD)

# The Windows build: cross-compiled with Debian's mingw-w64 into
# $(WINDOWS_BUILD)/velmora.exe; its tests run under wine.
WINDOWS_BUILD ?= build-windows
WINDOWS_FLAGS = -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKE_FLAGS)

.PHONY: windows test-windows
windows:
	@sh tools/deps.sh windows
	cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

test-windows:
	@sh tools/deps.sh windows
	cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_FLAGS) -DVELMORA_TESTS=ON
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)

# Coverage-guided fuzzing of the key decoder and the screen model (clang's
# libFuzzer). New inputs found go to $(FUZZ_BUILD)/*-corpus; the seeds in
# fuzz/corpus are replayed by `make test` as well.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_FLAGS = -std=c++20 -g -O1 -I. -fsanitize=fuzzer,address,undefined

.PHONY: fuzz
fuzz:
	@sh tools/deps.sh fuzz
	mkdir -p $(FUZZ_BUILD)/keys-corpus $(FUZZ_BUILD)/screen-corpus
	clang++ $(FUZZ_FLAGS) fuzz/KeyDecoderFuzz.cpp console/KeyDecoder.cpp console/CodePage.cpp \
		-o $(FUZZ_BUILD)/keys
	clang++ $(FUZZ_FLAGS) fuzz/ScreenFuzz.cpp console/Screen.cpp console/Render.cpp \
		console/CodePage.cpp console/TerminalCharset.cpp -o $(FUZZ_BUILD)/screen
	$(FUZZ_BUILD)/keys -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
		$(FUZZ_BUILD)/keys-corpus fuzz/corpus/keys
	$(FUZZ_BUILD)/screen -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
		$(FUZZ_BUILD)/screen-corpus fuzz/corpus/screen

# Benchmarks of the built program: the recurrence on the screen model, then
# the whole run on a pseudo-terminal against cat. `make test` leaves them out.
.PHONY: bench
bench:
	@sh tools/deps.sh bench
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVELMORA_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bench/velmora_bench
	$(BUILD)/bench/velmora-runbench $(BUILD)/velmora

# A Debian package of the program and its manual page, left in $(BUILD).
.PHONY: package
package:
	@sh tools/deps.sh package
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

# clang-format and clang-tidy over every source, tests and benchmarks
# included (see tools/lint.sh).
.PHONY: lint
lint:
	@sh tools/deps.sh lint
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON
	sh tools/lint.sh $(BUILD)
