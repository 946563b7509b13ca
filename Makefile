# Two entry points: `make run ARGS="--host-name myhost"` and `make test`.
# Both install missing Debian build packages first, then configure and build.
BUILD_DIR ?= build
CMAKE_ARGS ?=

.PHONY: setup configure build run test bench check clean

setup:
	@bash scripts/setup.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DWAKEMARK_WERROR=ON $(CMAKE_ARGS)

configure: setup $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

run: build
	./$(BUILD_DIR)/app/wakemark $(ARGS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j 4

bench: build
	cmake --build $(BUILD_DIR) --target benches
	for b in $(BUILD_DIR)/app/bench/*_bench; do echo "== $$b"; $$b 2>/dev/null; done
	bash scripts/bench_run.sh $(BUILD_DIR)

# Sanitizer, clang and release builds of the whole suite, then every fuzz target for 60 s.
check:
	@bash scripts/setup.sh check
	bash scripts/check.sh

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-clang build-release build-fuzz
