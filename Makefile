# Two entry points for a newcomer: `make run` and `make test`.
# Both install any missing Debian package first (see tools/deps.sh).
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all run test clean

all:
	@sh tools/deps.sh build
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j

run: all
	./$(BUILD)/velmora

test:
	@sh tools/deps.sh test
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVELMORA_TESTS=ON
	cmake --build $(BUILD) -j
	ctest --test-dir $(BUILD) --output-on-failure -j 8

clean:
	rm -rf $(BUILD)
