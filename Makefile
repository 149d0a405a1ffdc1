# The two commands of the README: `make test` and `make run`. Both install what
# is missing on a fresh Debian 12 machine first.
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libsdl2-dev libsndfile1-dev libsamplerate0-dev libpng-dev console-data \
            libfftw3-dev pulseaudio pulseaudio-utils xkb-data x11-xkb-utils man-db dpkg-dev file
# The real-window tests: a virtual X server, a window manager, keys typed and
# the window's picture read back, and the software OpenGL SDL draws with there.
PACKAGES += xvfb openbox xdotool x11-utils imagemagick libgl1-mesa-dri
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: setup configure build test test-kernels run bench install deb clean

setup:
	@tools/install-packages.sh $(PACKAGES)

configure: setup
	cmake -S . -B $(BUILD) -DEV_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite once for every kernel forced in turn (all must give the
# same counts); the avx2 one only where the processor has AVX2.
KERNELS ?= fft portable $(shell grep -qw avx2 /proc/cpuinfo 2>/dev/null && echo avx2)
test-kernels: build
	set -e; for k in $(KERNELS); do echo "== EV_KERNEL=$$k"; \
	  (cd $(BUILD) && EV_KERNEL=$$k ctest --output-on-failure -j $(JOBS)); done

run: build
	@tools/run.sh $(BUILD)

bench: build
	$(BUILD)/bench/echovane_bench

# Both executables, the manual page and the systemd template, under PREFIX
# (inside DESTDIR when it is given, as packagers stage an install).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same, installing under /usr: $(BUILD)/packages/.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
