# make run: installs what is missing, builds (release) and starts the game.
# make test: installs what is missing, builds and runs every test.
BUILD ?= build/release
TEST_BUILD ?= build/test
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
GL_TESTS = GLScene|RaceFrame|RacerScreenshot

.PHONY: run test deps build build-test bench sanitize clean screenshots

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DRACER_BUILD_TESTS=OFF -DRACER_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target racer racer-server

run: build
	./$(BUILD)/app/racer $(ARGS)

build-test: deps
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRACER_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)

test: build-test
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRACER_SANITIZE=ON -DRACER_BUILD_BENCH=OFF >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@# Mesa's software GL driver is unloaded at exit and its allocations then read as leaks:
	@# the GL tests run with leak checking off, everything else with it on.
	@cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE slow -E '$(GL_TESTS)'
	@cd build/asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -LE slow -R '$(GL_TESTS)'

# A picture of every menu screen, desktop and phone size, offscreen (no display needed), from a
# fresh preferences store: docs/screenshots/*.png and docs/screenshots/phone/*.png.
screenshots: build
	@scripts/screenshots.sh ./$(BUILD)/app/racer docs/screenshots

bench: deps
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DRACER_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build
