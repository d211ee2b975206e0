# Runs a fuzz target from an emptied work folder and its committed corpus: a target whose inputs
# take a tenth of a second would otherwise replay every input earlier suite runs added before it
# fuzzes at all. Called as cmake -DFUZZER=... -DWORK=... -DCORPUS=... -DOPTIONS=... -P FreshRun.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
separate_arguments(options UNIX_COMMAND "${OPTIONS}")
execute_process(COMMAND "${FUZZER}" ${options} "${WORK}" "${CORPUS}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${result})")
endif()
