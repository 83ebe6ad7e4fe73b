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
# UndefinedBehaviorSanitizer.
test: test-plain test-sanitize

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
	rm -rf $(BUILD) $(SANITIZE_BUILD)
