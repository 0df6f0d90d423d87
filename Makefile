# `make run` builds the programs and starts the Linux one in examples/;
# `make test` builds and runs every test. Each target installs the Debian
# packages it needs first (as root; otherwise it prints the apt-get line).
#
#   make          the programs: build/linelist, build/dos/LINELIST.COM and,
#                 with MinGW-w64, build/windows/linelist.exe; with clang's
#                 wasm32 headers, the web page build/web too
#   make run      the same, installing no cross compiler, then linelist in
#                 examples/
#   make web      the web page: build/web (index.html, linelist.js,
#                 linelist.wasm), for any static server
#   make test     every test, again under ASan and UBSan, and each fuzz
#                 target for FUZZ_SECONDS; the benchmarks are built, not run
#   make fuzz     each fuzz target for FUZZ_LONG_SECONDS
#   make bench    the benchmarks (bench/run); no test runs them
#   make deb      the Debian package build/linelist_VERSION_ARCH.deb, checked
#                 by lintian
#   make dist     beside it, the FreeDOS package build/linelist.zip, the
#                 Windows zip build/linelist-VERSION-win64.zip and the source
#                 tarball build/linelist-VERSION.tar.gz, of the commit checked out
#   make setup    installs every package set at once

BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_LONG_SECONDS ?= 600
# One fuzz target for each seed corpus, as fuzz/run takes them.
FUZZ_TARGETS := $(patsubst %,%_fuzz,$(notdir $(wildcard fuzz/corpus/*)))
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# The package sets. The build set is all that `make run` installs: the
# compiler, CMake and make, and for the DOS .COM the 32-bit C headers that
# g++ -m16 reads through libstdc++'s configuration.
BUILD_PACKAGES   := make cmake g++ libc6-dev-i386
# Plain `make` adds these: the other programs' cross compilers.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64
# `make web`: clang and wasm-ld, and the C and C++ headers for wasm32.
WEB_PACKAGES     := clang lld libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 wasi-libc
# locales: the sources localedef makes a Latin-1 locale from, for a test;
# valgrind: memcheck, and its header, which the store's checked build needs;
# chromium and fonts-dejavu-core: the web page's tests, headless, in the
# page's first font.
TEST_PACKAGES    := libgtest-dev libgmock-dev libvterm-dev dosbox clang-format groff-base \
                    qemu-system-x86 mtools tmux wine64 locales bochs bochsbios vgabios valgrind \
                    chromium fonts-dejavu-core
FUZZ_PACKAGES    := clang libclang-rt-14-dev
BENCH_PACKAGES   := libbenchmark-dev
# The package: dpkg-buildflags and dpkg-shlibdeps, lintian, and man for the
# check that the installed manual is found.
DEB_PACKAGES     := dpkg-dev lintian man-db
# The zips of make dist, and unzip for the tests that open them.
DIST_PACKAGES    := zip unzip
ALL_PACKAGES     := $(BUILD_PACKAGES) $(WINDOWS_PACKAGES) $(WEB_PACKAGES) $(TEST_PACKAGES) \
                    $(FUZZ_PACKAGES) $(BENCH_PACKAGES) $(DEB_PACKAGES) $(DIST_PACKAGES)

PROGRAMS_ONLY := -DLINELIST_TESTS=OFF -DLINELIST_BENCH=OFF
WITH_TESTS    := -DLINELIST_TESTS=ON -DLINELIST_BENCH=ON

.PHONY: all run web test setup clean test-sanitize fuzz-build fuzz-smoke fuzz bench deb dist

# $(call install,PACKAGES): installs those that are missing (as root), or
# says how: with sudo where there is one, else as root. Without dpkg it
# leaves the checking to CMake.
define install
@command -v dpkg-query >/dev/null || exit 0; \
missing=""; for p in $(1); do \
  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
done; \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then \
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
  else \
    if command -v sudo >/dev/null; then \
      echo "Missing packages. Install them with:"; \
      echo "  sudo apt-get update && sudo apt-get install --no-install-recommends$$missing"; \
    else \
      echo "Missing packages. Install them as root:"; \
      echo "  apt-get update && apt-get install --no-install-recommends$$missing"; \
    fi; exit 1; \
  fi; \
fi
endef

# $(call build,OPTIONS[,TARGET]): configures $(BUILD) with those options and
# builds it, or that target of it.
define build
cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(1) >/dev/null
cmake --build $(BUILD) -j $(JOBS)$(if $(2), --target $(2))
endef

all:
	$(call install,$(BUILD_PACKAGES) $(WINDOWS_PACKAGES))
	$(call build,$(PROGRAMS_ONLY))

run:
	$(call install,$(BUILD_PACKAGES))
	$(call build,$(PROGRAMS_ONLY))
	cd examples && ../$(BUILD)/linelist

web:
	$(call install,$(BUILD_PACKAGES) $(WEB_PACKAGES))
	$(call build,$(PROGRAMS_ONLY),linelist_web)

setup:
	$(call install,$(ALL_PACKAGES))

test:
	$(call install,$(ALL_PACKAGES))
	$(call build,$(WITH_TESTS))
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitize fuzz-smoke

# Every test again, built with AddressSanitizer and UBSan.
test-sanitize:
	$(call install,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINELIST_SANITIZE=ON \
	  -DLINELIST_TESTS=ON -DLINELIST_BENCH=OFF >/dev/null
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets need clang.
fuzz-build:
	$(call install,$(BUILD_PACKAGES) $(FUZZ_PACKAGES))
	CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLINELIST_FUZZ=ON -DLINELIST_TESTS=OFF -DLINELIST_BENCH=OFF >/dev/null
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz-smoke: fuzz-build
	fuzz/run $(BUILD_FUZZ) $(FUZZ_SECONDS)

fuzz: fuzz-build
	fuzz/run $(BUILD_FUZZ) $(FUZZ_LONG_SECONDS)

bench:
	$(call install,$(BUILD_PACKAGES) $(BENCH_PACKAGES))
	bench/run

# Only the Linux program goes into the package: no 32-bit headers needed.
deb:
	$(call install,make cmake g++ $(DEB_PACKAGES))
	JOBS=$(JOBS) packaging/make_deb.sh $(BUILD)

# The downloads for DOS, Windows and the source, from the programs of plain
# make and the commit checked out (packaging/make_dist.sh).
dist: deb
	$(call install,$(BUILD_PACKAGES) $(WINDOWS_PACKAGES) $(DIST_PACKAGES))
	$(call build,$(PROGRAMS_ONLY))
	packaging/make_dist.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) build-bench
