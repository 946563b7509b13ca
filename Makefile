# Two entry points: `make run ARGS="--host-name myhost"` and `make test`.
# Both install missing Debian build packages first, then configure and build.
BUILD_DIR ?= build
CMAKE_ARGS ?=

.PHONY: setup configure build run test bench bench-peer check deb system-test next-release-test collector collector-test clean

setup:
	@bash scripts/setup.sh

# Configured every time, so that a changed CMAKE_ARGS takes effect; with nothing changed, CMake
# leaves the build as it was.
configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DWAKEMARK_WERROR=ON $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR)

# Builds only the program, not the tests and benches.
run: configure
	cmake --build $(BUILD_DIR) --target wakemark
	./$(BUILD_DIR)/app/wakemark $(ARGS)

# Ends with every skipped test and why it was skipped (a tool or a build missing here).
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j 4
	@bash scripts/skipped_tests.sh $(BUILD_DIR)

# Every bench prints its figures, what it lost included; the console's export on 1 and 2 CPUs,
# span ends on 1, 2 and 4, then the whole program (scripts/bench_run.sh).
bench: build
	cmake --build $(BUILD_DIR) --target benches
	for b in record_reader history wtmpdb_writer otlp_export queue_memory; do echo "== $$b"; $(BUILD_DIR)/app/bench/$${b}_bench; done
	for cpus in 0 0-1; do echo "== console_export_bench on CPUs $$cpus"; taskset -c $$cpus $(BUILD_DIR)/app/bench/console_export_bench; done
	for cpus in 0 0-1 0-3; do for processors in batch both none; do \
	  echo "== span_end_bench $$processors on CPUs $$cpus"; \
	  taskset -c $$cpus $(BUILD_DIR)/app/bench/span_end_bench $$processors || exit 1; done; done
	taskset -c 0-1 $(BUILD_DIR)/app/bench/span_end_bench both 26000
	bash scripts/bench_run.sh $(BUILD_DIR)

# Sanitizer, clang and release builds of the whole suite, then every fuzz target for 60 s.
check:
	@bash scripts/setup.sh check
	bash scripts/check.sh

# The Debian package, made by debhelper (debian/) from the Release build that `make check`
# tested (configured and built here when missing; -nc keeps it), with that build's suite, which
# runs unless make check ran it against this very build; then checked: lintian (no error) and
# the unpacked binary run by that build's tests. dpkg-buildpackage writes next to the
# checkout; the results are moved into the build folder.
# `make deb ARCH=arm64` cross-builds this release's package for arm64 in a build root of this
# release and runs the suite there through qemu-user (root only; build-release-arm64/).
DEB_DIR ?= build-release
NATIVE_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
ARCH ?= $(NATIVE_ARCH)
deb:
ifeq ($(ARCH),$(NATIVE_ARCH))
	@bash scripts/setup.sh package
	dpkg-buildpackage -b -us -uc -nc
	mv ../wakemark*_$$(dpkg-parsechangelog -S Version)_* $(DEB_DIR)/
	bash scripts/package_check.sh $(DEB_DIR) $(DEB_DIR)
else
	@bash scripts/setup.sh package system
	bash scripts/cross_deb.sh $(ARCH)
endif

# The packages installed with apt in roots of each release and architecture: booted under
# systemd-nspawn (amd64) or qemu-system-aarch64 (trixie's arm64), or run through qemu-user
# (bookworm's arm64). This machine (bookworm) builds its own two; trixie's are built, and their
# suites run, in a trixie root. The trixie arm64 test runs beside the others
# (scripts/system_test_lanes.sh). Root only; where that cannot work, skipped with a message and exit
# status 77 (scripts/lib.sh), which make reports as an error.
system-test: deb
	@bash scripts/setup.sh system
	cmake --build $(BUILD_DIR) --target bench_tools
	bash scripts/system_test_lanes.sh $(DEB_DIR)

# The OpenTelemetry Collector's core (collector/), built from Debian unstable's packaged Go source
# in a cached root of unstable: $(BUILD_DIR)/otelcol/wakemark-otelcol (root only).
collector:
	@bash scripts/setup.sh system
	bash scripts/collector.sh $(BUILD_DIR)/otelcol

# The end-to-end tests through that collector, and a fleet of 100 hosts in network namespaces
# with it as their gateway (root only; skipped, exit 77, where the collector cannot be built).
collector-test: build
	@bash scripts/setup.sh system
	bash scripts/collector_test.sh $(BUILD_DIR)

# span end() side by side with the OpenTelemetry C++ SDK (Debian's opentelemetry-cpp-dev), in a
# trixie build root (root only; not part of CI).
bench-peer:
	@bash scripts/setup.sh system
	bash scripts/peer_bench.sh

# The quick start, and so the suite, in a minimal root of Debian testing ("forky"), the next
# release (root only).
next-release-test:
	@bash scripts/setup.sh system
	bash scripts/suite_in_root.sh forky

clean:
	rm -rf $(BUILD_DIR) $(DEB_DIR) build-asan build-tsan build-clang build-release build-release-* build-fuzz build-trixie build-trixie-* build-forky
