# The two commands of the README: `make test` and `make run`. Both install what
# is missing on a fresh Debian 12 machine first.
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libsdl2-dev libsndfile1-dev libsamplerate0-dev libpng-dev console-data \
            pulseaudio pulseaudio-utils
# The real-window test: a virtual X server, a window manager, keys typed and
# the window's picture read back, and the software OpenGL SDL draws with there.
PACKAGES += xvfb openbox xdotool x11-utils imagemagick libgl1-mesa-dri

.PHONY: setup configure build test run bench clean

setup:
	@tools/install-packages.sh $(PACKAGES)

configure: setup
	cmake -S . -B $(BUILD) -DEV_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@tools/run.sh $(BUILD)

bench: build
	$(BUILD)/bench/echovane_bench

clean:
	rm -rf $(BUILD)
