# Whether this build can be profile-guided: vornhelm_pgo_obstacle(OUT) sets OUT to the reason it cannot,
# or to the empty text when it can. The training runs the instrumented engine on the building machine
# (so no cross build), and needs GCC or Clang with llvm-profdata (Debian's llvm), which merges Clang's
# raw counts; found, that program is VORNHELM_LLVM_PROFDATA.
function(vornhelm_pgo_obstacle out)
    set(obstacle "")
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        string(REGEX MATCH "^[0-9]+" clang_major ${CMAKE_CXX_COMPILER_VERSION})
        find_program(VORNHELM_LLVM_PROFDATA NAMES llvm-profdata-${clang_major} llvm-profdata)
        if(NOT VORNHELM_LLVM_PROFDATA)
            set(obstacle "Clang's profile-guided build needs llvm-profdata (Debian's llvm)")
        endif()
    elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(obstacle "the profile-guided build needs GCC or Clang")
    endif()
    if(CMAKE_CROSSCOMPILING)
        set(obstacle "the profile-guided build runs the instrumented engine on the building machine: no cross build")
    elseif(VORNHELM_SANITIZE OR VORNHELM_FUZZ)
        set(obstacle "the profile-guided build is for release builds, not with sanitizers or fuzzing")
    endif()
    set(${out} "${obstacle}" PARENT_SCOPE)
endfunction()
