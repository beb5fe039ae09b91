# The engine built by "make", for programs that build engines this way (the workers of distributed
# testing frameworks among them). A front to the CMake build, not a second build:
#
#   make -j [EXE=path] [CXX=compiler] [EVALFILE=network.nnue] [ARCH=native] [PGO=auto]
#
# configures and builds the release engine in build-make/<compiler>/ and copies it to EXE (default:
# vornhelm in this folder; on Windows ".exe" is added when missing).
#   EVALFILE  a network file, built in as the default network: its file name becomes the default of
#             "EvalFile" (default: the repository's network)
#   ARCH      the instruction set, as VORNHELM_ARCH (README.md)
#   PGO       auto (the profile-guided build where the compiler allows it: GCC, or Clang with
#             llvm-profdata), ON or OFF
# The build runs as many jobs as -jN says, or one per processor (a bare -j or none).

ROOT := $(dir $(abspath $(lastword $(MAKEFILE_LIST))))
EXE ?= $(ROOT)vornhelm
ARCH ?= native
PGO ?= auto
EVALFILE ?=
empty :=
space := $(empty) $(empty)
BUILD_DIR ?= $(ROOT)build-make/$(subst $(space),_,$(subst /,_,$(CXX)))

ifeq ($(OS),Windows_NT)
    built := $(BUILD_DIR)/vornhelm.exe
    target := $(if $(filter %.exe,$(EXE)),$(EXE),$(EXE).exe)
else
    built := $(BUILD_DIR)/vornhelm
    target := $(EXE)
endif

# Read when the recipe runs: only then does MAKEFLAGS hold -jN.
jobs = $(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2))

.PHONY: all clean
# CMake's own make runs with its own job count: the flags of this make are not handed on to it.
all:
	MAKEFLAGS= cmake -S "$(ROOT)" -B "$(BUILD_DIR)" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$(CXX)" \
	    -DVORNHELM_ARCH=$(ARCH) -DVORNHELM_PGO=$(PGO) -DVORNHELM_TESTS=OFF \
	    -DVORNHELM_EVALFILE="$(if $(EVALFILE),$(abspath $(EVALFILE)))"
	MAKEFLAGS= cmake --build "$(BUILD_DIR)" --target vornhelm -j $(jobs)
	cmake -E copy "$(built)" "$(target)"

clean:
	cmake -E rm -rf "$(ROOT)build-make"
