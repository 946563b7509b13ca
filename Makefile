# Two entry points: `make run ARGS="--host-name myhost"` and `make test`.
# Both install missing Debian build packages first, then configure and build.
BUILD_DIR ?= build
CMAKE_ARGS ?=

.PHONY: setup configure build run test bench check deb clean

setup:
	@bash scripts/setup.sh

# Line tables only (-g1): stack traces keep their files and lines, the build is much smaller.
$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DWAKEMARK_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
	  $(CMAKE_ARGS)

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

# The Debian package, from the Release build that `make check` tested (configured here when
# missing), then checked: lintian (no error) and the unpacked binary run by the test suite of
# the default build.
DEB_DIR ?= build-release
deb: build
	@bash scripts/setup.sh package
	[ -f $(DEB_DIR)/build.ninja ] || bash scripts/check.sh configure-release
	cmake --build $(DEB_DIR)
	cd $(DEB_DIR) && cpack -G DEB
	bash scripts/check_deb.sh $(DEB_DIR) $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(DEB_DIR) build-asan build-tsan build-clang build-release build-fuzz build-deb
