# One-command entry points: `make run` sets up, builds and starts the program;
# `make test` sets up, builds and runs every test.
SHELL := /bin/bash
.DEFAULT_GOAL := build
WEB_SOURCES := $(shell find web/src web/index.html web/vite.config.ts web/package-lock.json -type f 2>/dev/null)

.PHONY: setup web build build-test build-release-check run test test-backend test-web test-e2e bench fuzz clean

setup:
	@bash scripts/setup.sh

web/dist/index.html: $(WEB_SOURCES) | setup
	cd web && npm run build --silent

web: setup web/dist/index.html

build: web
	cmake --preset release >/dev/null
	cmake --build --preset release

build-test: web
	cmake --preset test >/dev/null
	cmake --build --preset test

run: build
	./build/quillmark

# Set-up, the test build and every test, phase by phase, with the wall time of each at the end.
# The release program is not built here (CI's two-core budget): `make build-release-check`
# builds it, as `make run` and `make bench` do.
test:
	@bash scripts/test_phases.sh

build-release-check:
	cmake --preset release >/dev/null
	cmake --build --preset release --target quillmark

test-backend:
	ctest --preset test

test-web:
	cd web && npx tsc --noEmit -p . && npx vitest run

# Browser tests: the files share nothing, so one more runs at once than there are cores (four at
# the most: each runs a program and a browser of its own; a file spends much of its time waiting
# on them and on ffmpeg, and uses well under one core on average). The desktop files (an X
# server and a web view each) run after them, one at a time: the desktop start is held to the
# page watchdog's 15 seconds, which a web view starting beside four busy browsers can miss. The screen-capture
# file starts an X server but no web view, and runs with the browser files.
# Files start in the order given as places free up (tests/e2e/run_files.mjs): the longest (several
# minutes each on two cores) go first, so that none of them starts late and holds up the end of
# the run alone.
E2E_JOBS ?= $(shell n=$$(($$(nproc) + 1)); echo $$((n < 4 ? n : 4)))
E2E_DESKTOP = $(shell grep -l 'startDesktop\|desktopSession' tests/e2e/*.test.mjs)
E2E_LONG = $(wildcard $(addprefix tests/e2e/,$(addsuffix .test.mjs,player_frames view_fit docx document_engine locales \
  case_views player shell quick_export video document_tab player_layout compress toolbox)))
E2E_BROWSER = $(E2E_LONG) $(filter-out $(E2E_LONG) $(E2E_DESKTOP),$(wildcard tests/e2e/*.test.mjs))
test-e2e:
	QUILLMARK_BIN=$(CURDIR)/build-test/quillmark node tests/e2e/run_files.mjs --jobs=$(E2E_JOBS) $(E2E_BROWSER)
	QUILLMARK_BIN=$(CURDIR)/build-test/quillmark node tests/e2e/run_files.mjs --jobs=1 $(E2E_DESKTOP)

bench: build
	bash bench/run.sh

# libFuzzer over the package readers and the DOCX text routines, ten minutes each (not part of `make test`).
fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-test build-dev build-deps build-fuzz web/dist
