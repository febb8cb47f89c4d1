# Fuzz targets. Each tests/fuzz/<target>.cpp defines LLVMFuzzerTestOneInput over the platform-free
# code of zef_native, and tests/fuzz/<target>/ holds its corpus: the seeds and every input that once
# found a fault. A new target with its corpus folder is picked up without a change here; a target
# whose code needs more than zef_native has a library zef_native_<target> of its own, linked too.
#
# Every native build turns each target into a replay program that CTest runs over the whole corpus
# under the sanitizers, so a fault once fixed stays fixed. With -DZEF_FUZZ=ON and clang
# (scripts/fuzz.sh sets up build/fuzz so) each target also becomes the libFuzzer program
# fuzz_<target>, built with the product code instrumented for coverage.

option(ZEF_FUZZ "Build the libFuzzer programs (clang only)" OFF)

file(GLOB ZEF_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*.cpp)
set(ZEF_FUZZ_REPLAY_MAIN ${PROJECT_SOURCE_DIR}/tests/fuzz/support/replay_main.cpp)

foreach(source ${ZEF_FUZZ_SOURCES})
  get_filename_component(target ${source} NAME_WE)
  add_executable(fuzz_replay_${target} ${source} ${ZEF_FUZZ_REPLAY_MAIN})
  target_compile_options(fuzz_replay_${target} PRIVATE -Wall -Wextra ${ZEF_SANITIZE} -O1 -g)
  target_include_directories(fuzz_replay_${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
  target_link_libraries(fuzz_replay_${target} PRIVATE zef_native)
  if(TARGET zef_native_${target})
    target_link_libraries(fuzz_replay_${target} PRIVATE zef_native_${target})
  endif()
  add_test(NAME fuzz_replay_${target}
    COMMAND fuzz_replay_${target} --name=${target}
      --junit=${CMAKE_BINARY_DIR}/test-results/fuzz_replay_${target}.xml
      ${PROJECT_SOURCE_DIR}/tests/fuzz/${target})
endforeach()

if(ZEF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZEF_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  set(ZEF_FUZZ_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all -O1 -g)
  # The filter machine's interpreter runs up to 25,000,000 commands for one input: with its compares
  # traced, an input that spends the budget takes seconds. Its edges are still counted.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/vm/filter_machine.cpp PROPERTIES
    COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  # The same sources as zef_native, taken when the build is generated, so that what is added to the
  # native library later is fuzzed too.
  add_library(zef_fuzz STATIC $<TARGET_PROPERTY:zef_native,SOURCES>)
  target_include_directories(zef_fuzz PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(zef_fuzz PRIVATE -Wall -Wextra ${ZEF_FUZZ_FLAGS} -fsanitize=fuzzer-no-link)
  add_custom_target(fuzz_all)
  foreach(source ${ZEF_FUZZ_SOURCES})
    get_filename_component(target ${source} NAME_WE)
    add_executable(fuzz_${target} ${source})
    target_compile_options(fuzz_${target} PRIVATE -Wall -Wextra ${ZEF_FUZZ_FLAGS} -fsanitize=fuzzer)
    target_include_directories(fuzz_${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
    if(TARGET zef_native_${target})
      add_library(zef_fuzz_${target} STATIC $<TARGET_PROPERTY:zef_native_${target},SOURCES>)
      target_include_directories(zef_fuzz_${target} BEFORE PUBLIC
        $<TARGET_PROPERTY:zef_native_${target},INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_options(zef_fuzz_${target} PRIVATE -Wall -Wextra ${ZEF_FUZZ_FLAGS} -fsanitize=fuzzer-no-link)
      target_link_libraries(zef_fuzz_${target} PUBLIC zef_fuzz)
      target_link_libraries(fuzz_${target} PRIVATE zef_fuzz_${target})
    endif()
    target_link_libraries(fuzz_${target} PRIVATE zef_fuzz)
    target_link_options(fuzz_${target} PRIVATE ${ZEF_FUZZ_FLAGS} -fsanitize=fuzzer)
    add_dependencies(fuzz_all fuzz_${target})
  endforeach()
endif()
