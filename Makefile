# Quillmere: `make run` builds and starts the program, `make test` runs every suite.
BUILD ?= build
JOBS ?= $(shell nproc)
FILE ?=

.PHONY: setup web build run test bench clean

setup:
	@bash scripts/setup.sh

web: setup
	@npx vite build --logLevel warn

build: web
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quillmere $(FILE)

test: build
	@bash scripts/test.sh $(BUILD)

bench: build
	@bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) dist
