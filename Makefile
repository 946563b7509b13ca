# Two entry points: `make run ARGS="--host-name myhost"` and `make test`.
# Both install missing Debian build packages first, then configure and build.
BUILD_DIR ?= build
CMAKE_ARGS ?=

.PHONY: setup configure build run test bench check deb clean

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

# The Debian package, from a Release build of its own, then checked: lintian (no error) and
# the unpacked binary run by the test suite of the default build.
DEB_DIR ?= build-deb
deb: build
	@bash scripts/setup.sh package
	[ -f $(DEB_DIR)/build.ninja ] || cmake -S . -B $(DEB_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=/usr -DWAKEMARK_WERROR=ON -DWAKEMARK_TESTS=OFF -DWAKEMARK_COMPRESS_DOCS=ON \
	  -DWAKEMARK_SYSTEMD_UNIT_DIR=/lib/systemd/system -DWAKEMARK_DEFAULTS_DIR=/etc/default
	cmake --build $(DEB_DIR)
	cd $(DEB_DIR) && cpack -G DEB
	bash scripts/check_deb.sh $(DEB_DIR) $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(DEB_DIR) build-asan build-tsan build-clang build-release build-fuzz
