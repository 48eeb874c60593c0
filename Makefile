# Set-up and test entry points. `make` installs what is missing and builds;
# `make test` also runs every test; `make test-asan` runs them under the sanitizers;
# `make demo` runs a whole pipeline through the host stand-in. Each target installs only the
# Debian packages of its own purpose (scripts/install-deps PURPOSE).
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
# A compiler cache, when one is installed, makes rebuilds in fresh build folders cheap.
CCACHE := $(shell command -v ccache 2>/dev/null)
CMAKE_FLAGS ?= $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))
WINDOWS_BUILD ?= build-windows
# WERROR=1 (CI sets it) builds with -DOVRA_WERROR=ON: every compiler warning fails the build. A
# build folder configured before follows the value given now (cmake re-runs only on a change).
WERROR ?=
OVRA_WERROR := $(if $(filter 1 ON on yes,$(WERROR)),ON,OFF)
CONFIGURE_FLAGS = $(CMAKE_FLAGS) -DOVRA_WERROR=$(OVRA_WERROR)
werror_sync = @grep -qx 'OVRA_WERROR:BOOL=$(OVRA_WERROR)' $(1)/CMakeCache.txt || \
  cmake -S . -B $(1) -DOVRA_WERROR=$(OVRA_WERROR) >/dev/null

.PHONY: all deps build test test-asan bench demo fuzz clean windows test-windows format format-check release

all: build

deps:
	@bash scripts/install-deps build
deps-%:
	@bash scripts/install-deps $*

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	$(call werror_sync,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

test: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DOVRA_SANITIZE=ON $(CONFIGURE_FLAGS)

test-asan: deps-test $(ASAN_BUILD)/CMakeCache.txt
	$(call werror_sync,$(ASAN_BUILD))
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Windows: ovra.exe cross-built with mingw-w64 (cmake/toolchains/mingw-w64.cmake), and its tests
# run under wine (scripts/test-windows): the unit tests, and the plug-in's end-to-end tests with
# ovra.exe against the Linux-built stand-in.
$(WINDOWS_BUILD)/CMakeCache.txt: | deps-windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/mingw-w64.cmake

windows: deps-windows $(WINDOWS_BUILD)/CMakeCache.txt
	$(call werror_sync,$(WINDOWS_BUILD))
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target ovra

test-windows: deps-test-windows build windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target ovra_unit_tests
	bash scripts/test-windows $(WINDOWS_BUILD) $(BUILD)

# ovra.exe under wine: start-up once the wine server is up, and a 256 MiB upload into the loopback
# sink with its peak memory (bench/windows_upload.sh). Not part of `make bench`.
.PHONY: bench-windows
bench-windows: deps-test-windows windows $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target upload_sink result_files
	bash bench/windows_upload.sh $(WINDOWS_BUILD) $(BUILD)

# The static Linux program (-DOVRA_STATIC=ON: no interpreter, no shared library), built in the
# release build's folder; `make test-static` runs the end-to-end suites against it with /usr
# hidden (scripts/test-static), `make bench-static` times it (bench/static.sh, part of `make bench`).
STATIC_BUILD ?= build-release
$(STATIC_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(STATIC_BUILD) -DCMAKE_BUILD_TYPE=Release -DOVRA_STATIC=ON $(CONFIGURE_FLAGS)
.PHONY: static test-static bench-static
static: deps $(STATIC_BUILD)/CMakeCache.txt
	$(call werror_sync,$(STATIC_BUILD))
	cmake --build $(STATIC_BUILD) -j $(JOBS) --target ovra
test-static: deps-test build static
	bash scripts/test-static $(STATIC_BUILD) $(BUILD)

# The static program against real servers (scripts/test-interop): Debian's nginx as the TLS
# reverse proxy in front of the service stand-in, squid as the CONNECT proxy with and without
# credentials, each run with its own configuration on ports free at run time.
.PHONY: test-interop
test-interop: deps-interop static $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target ovralyn-standin
	bash scripts/test-interop $(STATIC_BUILD) $(BUILD)

# The static Linux program for 64-bit Arm, cross-built (cmake/toolchains/aarch64-linux-gnu.cmake)
# in its release folder with the arm64 archives of Debian's multiarch packages. `make
# test-static-arm64` runs it under qemu-aarch64-static: its unit-test program, cross-built in the
# same folder, then both rounds of scripts/test-static with /usr hidden, side by side.
ARM64_BUILD ?= build-release-arm64
RELEASE_ARM64_BUILD ?= $(ARM64_BUILD)
ARM64_TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/aarch64-linux-gnu.cmake
QEMU_AARCH64 ?= qemu-aarch64-static
.PHONY: static-arm64 test-static-arm64
static-arm64: deps-release-arm64
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=Release -DOVRA_STATIC=ON $(CONFIGURE_FLAGS) $(ARM64_TOOLCHAIN)
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target ovra
test-static-arm64: deps-test-arm64 build static-arm64
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target ovra_unit_tests
	bash scripts/test-arm64 $(ARM64_BUILD) $(BUILD)

# The SDK installed into a temporary prefix, and the example plug-in (examples/memo) built from it
# alone and run through build/nimbra (scripts/test-sdk; docs/sdk.md).
.PHONY: test-sdk
test-sdk: build
	bash scripts/test-sdk $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(RELEASE_BUILD) $(RELEASE_WINDOWS_BUILD) $(ARM64_BUILD) $(RELEASE_ARM64_BUILD)

# Release files in dist/ (scripts/release): ovra for Linux on x86-64 and on arm64, statically
# linked, and ovra.exe, each from a Release build of its own folder, stripped and checked, with an
# SBOM each, LICENSES and SHA256SUMS. The same commit and the same Debian packages give the same
# bytes: SOURCE_DATE_EPOCH is the commit's time, and the Windows program's only time stamp.
# `make release-check` proves it: two releases from two clones of HEAD in two folders, one after
# the other, sharing the compiler cache, compared file by file with cmp (scripts/release-check).
RELEASE_BUILD ?= build-release
RELEASE_WINDOWS_BUILD ?= build-release-windows
release: deps-release
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DOVRA_STATIC=ON $(CONFIGURE_FLAGS)
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target ovra
	cmake -S . -B $(RELEASE_ARM64_BUILD) -DCMAKE_BUILD_TYPE=Release -DOVRA_STATIC=ON $(CONFIGURE_FLAGS) $(ARM64_TOOLCHAIN)
	cmake --build $(RELEASE_ARM64_BUILD) -j $(JOBS) --target ovra
	cmake -S . -B $(RELEASE_WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release $(CONFIGURE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/mingw-w64.cmake
	cmake --build $(RELEASE_WINDOWS_BUILD) -j $(JOBS) --target ovra
	bash scripts/release $(RELEASE_BUILD) $(RELEASE_ARM64_BUILD) $(RELEASE_WINDOWS_BUILD) dist
.PHONY: release-check
release-check: deps-release
	JOBS=$(JOBS) bash scripts/release-check

# libFuzzer targets (fuzz/), built with clang-16 and run FUZZ_SECONDS each; not part of `make test`.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/run-fuzz $(FUZZ_BUILD)

# One pipeline run through the host stand-in against the loopback service stand-in
# (scripts/demo). Builds only the three programs it runs.
demo: deps-demo $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target ovra nimbra ovralyn-standin
	bash scripts/demo $(BUILD)

# The documentation's checks (docs/development.md#the-readme-checks): every shell block of
# README.md and docs/*.md parses (scripts/check-docs), and the README's pipeline job, taken from the
# README, runs end to end against the stand-ins with README_PROGRAM as the release file
# (scripts/test-readme).
README_PROGRAM ?= $(BUILD)/ovra
.PHONY: test-readme
test-readme: deps-docs $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target ovra nimbra ovralyn-standin
	bash scripts/check-docs
	bash scripts/test-readme $(BUILD) $(README_PROGRAM)

# Start-up of the plug-in next to /bin/true (bench/startup.sh); part of `make bench`.
.PHONY: bench-startup
bench-startup: deps-bench build
	bash bench/startup.sh $(BUILD)

# Benchmark programs (bench/*.cpp, Google Benchmark), the XML check kernels, and uploads with
# publishtestrecord next to curl, base64 and xmllint, over http and https (bench/uploads.sh).
.PHONY: bench-programs bench-xml bench-uploads
bench-programs: deps-bench build
	cmake --build $(BUILD) -j $(JOBS) --target bench
bench-xml: bench-programs
	$(BUILD)/bench/xml_check_bench
bench-uploads: bench-programs
	bash bench/uploads.sh $(BUILD)
# A large upload into the loopback stand-in next to the sink (bench/standin_uploads.sh).
.PHONY: bench-standin
bench-standin: bench-programs
	bash bench/standin_uploads.sh $(BUILD)
bench-static: bench-programs static
	bash bench/static.sh $(STATIC_BUILD) $(BUILD)
# Peak memory and wall time of concurrent uploads of large files, traced and not
# (bench/upload_memory.sh).
.PHONY: bench-memory
bench-memory: bench-programs
	bash bench/upload_memory.sh $(BUILD)
# One file just under the result-file size limit uploaded with the address space limited to 512 MiB
# (bench/upload_address_space.sh).
.PHONY: bench-address-space
bench-address-space: bench-programs
	bash bench/upload_address_space.sh $(BUILD)
bench: bench-startup bench-xml bench-uploads bench-memory bench-address-space bench-standin bench-static

# Formatting (.clang-format): `make format` rewrites the C++ sources in place, `make format-check`
# fails on any file that is not formatted; CI runs the check.
CLANG_FORMAT ?= clang-format-16
format: deps-lint
	git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i
format-check: deps-lint
	git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) --dry-run -Werror

# clang-tidy-16 with the checks of .clang-tidy over the product's sources, from the compile
# database of $(BUILD) (scripts/tidy); every finding fails the target. CI runs it.
.PHONY: tidy
tidy: deps-lint build
	JOBS=$(JOBS) bash scripts/tidy $(BUILD)
