# The training run of the profile-guided build (cmake -P, from cmake/profile_guided.cmake): the default
# "bench", then a shorter bench with the network on every position. Arguments: ENGINE and MAKE_NETWORK
# (the instrumented programs), NETWORK (the built-in network's file, empty when there is none),
# PROFILE_DIR (emptied first: counts of an older engine must not mix in), WORK_DIR and PROFDATA (Clang's
# llvm-profdata, which merges the raw counts into PROFILE_DIR/engine.profdata; empty for GCC).

file(REMOVE_RECURSE ${PROFILE_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR} ${WORK_DIR})

set(commands "bench\n")
if(NETWORK)
    string(APPEND commands "bench 16 1 11 default depth NNUE\n")
else()
    set(generated ${WORK_DIR}/training.nnue)
    execute_process(COMMAND ${MAKE_NETWORK} moderate 1 ${generated} RESULT_VARIABLE status OUTPUT_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${MAKE_NETWORK} could not write ${generated} (${status})")
    endif()
    string(APPEND commands "setoption name EvalFile value ${generated}\nbench 16 1 11 default depth NNUE\n")
endif()
string(APPEND commands "quit\n")
file(WRITE ${WORK_DIR}/training.txt "${commands}")

execute_process(COMMAND ${ENGINE} INPUT_FILE ${WORK_DIR}/training.txt OUTPUT_FILE ${WORK_DIR}/training.out
                ERROR_FILE ${WORK_DIR}/training.log RESULT_VARIABLE status)
file(READ ${WORK_DIR}/training.log report)
string(REGEX MATCHALL "Nodes searched  : [0-9]+" searched "${report}")
list(LENGTH searched runs)
if(NOT status EQUAL 0 OR NOT runs EQUAL 2)
    message(FATAL_ERROR "The training run of ${ENGINE} failed (status ${status}); see ${WORK_DIR}/training.log")
endif()

if(PROFDATA)
    file(GLOB raw_profiles ${PROFILE_DIR}/*.profraw)
    execute_process(COMMAND ${PROFDATA} merge -output=${PROFILE_DIR}/engine.profdata ${raw_profiles}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT raw_profiles)
        message(FATAL_ERROR "${PROFDATA} could not merge the profile of ${PROFILE_DIR} (${status})")
    endif()
endif()
message(STATUS "Profile recorded: ${searched}")
