# The two commands of the README: `make test` and `make run`. Both install what
# is missing on a fresh Debian 12 machine first.
BUILD ?= build
JOBS ?= $(shell nproc)
# What building and running the programs needs: `make run`, `make install`
# and `make deb` install only these.
RUN_PACKAGES := cmake g++ make pkg-config libsdl2-dev libsndfile1-dev libsoxr-dev libpng-dev \
                console-data libfftw3-dev libcairo2-dev
# `make deb` also: dpkg-shlibdeps finds the package's dependencies, `file`
# tells CPack which files are executables.
DEB_PACKAGES := dpkg-dev file
# Everything `make test` needs on top: GoogleTest, Google Benchmark, a sound
# server and keyboard maps for the live tests, man, lintian and systemd for the
# install's checks.
PACKAGES := $(RUN_PACKAGES) $(DEB_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev \
            pulseaudio pulseaudio-utils xkb-data x11-xkb-utils man-db lintian systemd
# The real-window tests: a virtual X server, a window manager, keys typed and
# the window's picture read back, and the software OpenGL SDL draws with there.
PACKAGES += xvfb openbox xdotool x11-utils imagemagick libgl1-mesa-dri
# The checked builds: clang's libFuzzer and its sanitizer runtimes.
PACKAGES += clang libclang-rt-14-dev clang-format
PREFIX ?= /usr/local
DESTDIR ?=

# The checked builds, each in a folder of its own.
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
CLANG_BUILD ?= build-clang
# How long `make fuzz` runs each target, in seconds; named for what it times,
# and apart from the shell's own SECONDS (the seconds since it started).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := command_tail script pattern_file audio_file hook_words host_options
# Any report ends the process with an error; LSan leaves alone only the
# outside libraries' leaks listed in the suppressions file. SDL2 draws a
# window's surface through OpenGL unless told otherwise, and Mesa's leaks are
# reported only after SDL2 has unloaded it, where no suppression can name
# them: the checked runs give the window its plain X11 framebuffer.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp \
                 SDL_FRAMEBUFFER_ACCELERATION=0

# The window tests that draw with SDL's default renderer load Mesa's OpenGL,
# which SDL2 unloads again before the leak check: its leaks then point at
# nothing a suppression can name. Those tests run with every ASan and UBSan
# check but the leak check; the same code is leak-checked headless.
GL_WINDOW_TESTS := ^SlowWindowTest\.|^window\.

.PHONY: setup setup-programs configure configure-programs programs build test check-format test-kernels test-sanitize test-clang fuzz run bench install deb clean

setup:
	@tools/install-packages.sh $(PACKAGES)

setup-programs:
	@tools/install-packages.sh $(RUN_PACKAGES)

# Configured once: later builds re-run CMake themselves when a CMakeLists.txt
# changes, and a second configure would only cost time. A folder that
# `make run` or `make install` configured has no tests; `make build` turns
# them on.
configure: setup
	@grep -qx 'EV_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt 2>/dev/null || \
	  cmake -S . -B $(BUILD) -DEV_WERROR=ON -DEV_TESTS=ON

configure-programs: setup-programs
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DEV_WERROR=ON -DEV_TESTS=OFF

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The two installed executables only, without the tests and benchmarks.
programs: configure-programs
	cmake --build $(BUILD) -j $(JOBS) --target echovane echovane-pattern

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every C++ file in the style of .clang-format.
check-format: setup
	tools/check-format.sh

# The whole suite once for every kernel forced in turn (all must give the
# same counts), by the names of pc/kernel_names.h; the avx2 one only where the
# processor has AVX2.
KERNEL_NAMES := $(shell sed -n '/kKernelNames = {/,/};/p' pc/kernel_names.h | grep -o '"[a-z0-9]*"' | tr -d '"')
KERNELS ?= $(filter-out $(if $(shell grep -qw avx2 /proc/cpuinfo 2>/dev/null && echo y),,avx2),$(KERNEL_NAMES))
test-kernels: build
	@test -n "$(KERNELS)" || { echo "no kernel names found in pc/kernel_names.h" >&2; exit 1; }
	set -e; for k in $(KERNELS); do echo "== EV_KERNEL=$$k"; \
	  (cd $(BUILD) && EV_KERNEL=$$k ctest --output-on-failure -j $(JOBS)); done

# The whole suite with AddressSanitizer and UBSan; the tests that start the
# executables start the sanitized ones, from the same build folder.
test-sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) -DEV_WERROR=ON -DEV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -E '$(GL_WINDOW_TESTS)'
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ASAN_OPTIONS=detect_leaks=0 \
	  ctest --output-on-failure -j $(JOBS) -R '$(GL_WINDOW_TESTS)'

# The whole suite built with clang, whose warnings differ from g++'s.
test-clang: setup
	cmake -S . -B $(CLANG_BUILD) -DEV_WERROR=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets of fuzz/ (clang's libFuzzer), each run for FUZZ_SECONDS from its
# seed corpus in fuzz/corpus/; a crash, a leak, a sanitizer report or a hang
# fails, and the input is kept in $(FUZZ_BUILD)/fuzz/crashes/.
fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DEV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	$(SANITIZER_ENV) fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

run: programs
	@tools/run.sh $(BUILD)

bench: build
	$(BUILD)/bench/echovane_bench

# Both executables, the manual pages, the systemd template and an example
# instance file under PREFIX (inside DESTDIR when it is given, as packagers
# stage an install); only what is installed is built.
install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same, installing under /usr: $(BUILD)/packages/.
deb: programs
	@tools/install-packages.sh $(DEB_PACKAGES)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(CLANG_BUILD)
