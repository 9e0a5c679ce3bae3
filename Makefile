# The two entry points: `make run` and `make test`. Both install what is
# missing and build first.
.PHONY: run test setup test-native test-web test-e2e bench

setup:
	./scripts/setup.sh

run: setup
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./build/lasuro-office; else xvfb-run -a ./build/lasuro-office; fi

test: setup
	./scripts/test.sh

test-native:
	ctest --test-dir build --output-on-failure -j"$$(nproc)"

test-web:
	cd ui && npx vitest run

test-e2e:
	xvfb-run -a -s "-screen 0 1400x900x24" node --test --test-concurrency=1 tests/e2e/*.test.mjs

bench: setup
	./scripts/bench.sh
