# The two commands: `make run` builds and starts the program in examples/,
# `make test` builds and runs every test. Both install what they need first.
# `make test` also runs the tests again under ASan and UBSan and each fuzz
# target for FUZZ_SECONDS; `make fuzz` runs the targets for FUZZ_LONG_SECONDS;
# `make bench` runs the benchmarks (bench/run), which no test does.

BUILD     ?= build
BUILD_SAN ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_LONG_SECONDS ?= 600
FUZZ_TARGETS := read_number_fuzz text_stream_fuzz line_entry_fuzz screen_bytes_fuzz
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES  := cmake g++ make libgtest-dev libgmock-dev libvterm-dev g++-multilib dosbox \
             libbenchmark-dev clang libclang-rt-14-dev clang-format qemu-system-x86 mtools

.PHONY: all run test setup configure clean test-sanitize fuzz-build fuzz-smoke fuzz bench

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Installs the Debian packages that are missing (as root), or says which.
setup:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

configure: setup
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

run: all
	cd examples && ../$(BUILD)/linelist

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitize fuzz-smoke

# Every test again, built with AddressSanitizer and UBSan.
test-sanitize: setup
	@test -f $(BUILD_SAN)/CMakeCache.txt || cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLINELIST_SANITIZE=ON -DLINELIST_BENCH=OFF
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets need clang.
fuzz-build: setup
	@test -f $(BUILD_FUZZ)/CMakeCache.txt || CXX=clang++ cmake -S . -B $(BUILD_FUZZ) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINELIST_FUZZ=ON -DLINELIST_TESTS=OFF -DLINELIST_BENCH=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz-smoke: fuzz-build
	fuzz/run $(BUILD_FUZZ) $(FUZZ_SECONDS)

fuzz: fuzz-build
	fuzz/run $(BUILD_FUZZ) $(FUZZ_LONG_SECONDS)

bench: setup
	bench/run

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) build-bench
