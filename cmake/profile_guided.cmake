# Profile-guided build (VORNHELM_PGO=ON, GCC or Clang). The engine is first built with instrumentation in
# <build>/pgo/instrumented (a build of this same tree), trained there by running "bench" and a short
# search with the network (cmake/pgo_training.cmake), and then built here with the profile it recorded.
# Whenever a source changes, the instrumented engine is rebuilt, the profile recorded afresh and the
# engine rebuilt with it. The profile only moves code and changes what is inlined and unrolled: the
# searched trees, and so the "bench" node count, are those of a plain build.
#
# GCC writes its counts per object file and reads them back directly. Clang writes one raw file per
# process, which llvm-profdata merges into the one file the second compile reads.
#
# Included at the end of the top-level CMakeLists.txt, once the targets exist. The instrumented build
# comes here with VORNHELM_PGO_GENERATE set to the folder its profile goes to.

if(VORNHELM_PGO_GENERATE)
    # Atomic counters: the training's search and command loop run on different threads.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(raw_profile ${VORNHELM_PGO_GENERATE}/engine-%p.profraw)
        target_compile_options(vornhelm_settings INTERFACE -fprofile-instr-generate=${raw_profile}
                               -fprofile-update=atomic)
        target_link_options(vornhelm_settings INTERFACE -fprofile-instr-generate=${raw_profile})
    else()
        target_compile_options(vornhelm_settings INTERFACE -fprofile-generate=${VORNHELM_PGO_GENERATE}
                               -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-update=prefer-atomic)
        target_link_options(vornhelm_settings INTERFACE -fprofile-generate=${VORNHELM_PGO_GENERATE})
    endif()
    return()
endif()
if(NOT VORNHELM_PGO)
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/pgo_support.cmake)
vornhelm_pgo_obstacle(pgo_obstacle)
if(pgo_obstacle)
    message(FATAL_ERROR "VORNHELM_PGO: ${pgo_obstacle}")
endif()
set(pgo_profdata "")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(pgo_profdata ${VORNHELM_LLVM_PROFDATA})
endif()

include(ExternalProject)
set(pgo_dir ${CMAKE_BINARY_DIR}/pgo)
set(pgo_instrumented ${pgo_dir}/instrumented)
set(pgo_profile ${pgo_dir}/profile)
set(pgo_stamp ${pgo_dir}/profile.stamp)

# The built-in network, if the tree has one, is what the training searches with; otherwise a generated
# network of trained sizes (it plays nonsense, but runs the same code).
get_directory_property(pgo_network DIRECTORY nnue DEFINITION default_network)

# Makefiles build the instrumented engine by recursive make, so it shares the jobs of "-j".
if(CMAKE_GENERATOR MATCHES "Make")
    set(pgo_build_command $(MAKE) vornhelm vornhelm_make_network)
else()
    set(pgo_build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target vornhelm vornhelm_make_network)
endif()
ExternalProject_Add(vornhelm_pgo_instrumented
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${pgo_instrumented}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS} -DVORNHELM_ARCH=${VORNHELM_ARCH}
               -DVORNHELM_PEXT=${VORNHELM_PEXT} -DVORNHELM_PIE=${VORNHELM_PIE} -DVORNHELM_TESTS=OFF -DVORNHELM_PGO=OFF
               -DVORNHELM_EVALFILE=${VORNHELM_EVALFILE}
               -DVORNHELM_PGO_GENERATE=${pgo_profile}
    BUILD_COMMAND ${pgo_build_command}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${pgo_instrumented}/vornhelm ${pgo_instrumented}/vornhelm_make_network
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)

add_custom_command(OUTPUT ${pgo_stamp}
    COMMAND ${CMAKE_COMMAND} -DENGINE=${pgo_instrumented}/vornhelm
            -DMAKE_NETWORK=${pgo_instrumented}/vornhelm_make_network -DNETWORK=${pgo_network}
            -DPROFILE_DIR=${pgo_profile} -DWORK_DIR=${pgo_dir} -DPROFDATA=${pgo_profdata} -P ${CMAKE_CURRENT_LIST_DIR}/pgo_training.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${pgo_stamp}
    DEPENDS ${pgo_instrumented}/vornhelm ${pgo_instrumented}/vornhelm_make_network
            ${CMAKE_CURRENT_LIST_DIR}/pgo_training.cmake
    COMMENT "Training the instrumented engine (bench and a search with the network)"
    USES_TERMINAL)
add_custom_target(vornhelm_pgo_profile DEPENDS ${pgo_stamp})
add_dependencies(vornhelm_pgo_profile vornhelm_pgo_instrumented)

# The engine and the executable are compiled with the profile; code the training never ran is
# optimised as usual rather than for size (GCC's -fprofile-partial-training; Clang does so unasked). A
# new profile recompiles them.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(pgo_use_options -fprofile-instr-use=${pgo_profile}/engine.profdata -Wno-profile-instr-unprofiled
                        -Wno-profile-instr-out-of-date)
else()
    set(pgo_use_options -fprofile-use=${pgo_profile} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                        -fprofile-partial-training -Wno-missing-profile)
endif()
foreach(target vornhelm_engine vornhelm)
    add_dependencies(${target} vornhelm_pgo_profile)
    target_compile_options(${target} PRIVATE ${pgo_use_options})
    target_compile_definitions(${target} PRIVATE VORNHELM_PROFILE_GUIDED)
    get_target_property(sources ${target} SOURCES)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${pgo_stamp})
endforeach()
