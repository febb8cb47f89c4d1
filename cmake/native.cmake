# The pieces that need no Windows (CRC, bit reader, arrays, decryption, filter machine, decoders),
# built with the host compiler so that their tests run under the sanitizers and the benchmark runs
# at native speed. tests/native holds the stand-ins for what the module would provide.

find_package(GTest REQUIRED)

set(ZEF_NATIVE_CORE
  ${PROJECT_SOURCE_DIR}/src/core/memory.cpp
  ${PROJECT_SOURCE_DIR}/src/core/string_list.cpp)
file(GLOB ZEF_NATIVE_CRYPT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/crypt/*.cpp)
file(GLOB ZEF_NATIVE_STANDINS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/native/*.cpp)

set(ZEF_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)

add_library(zef_native STATIC ${ZEF_NATIVE_CORE} ${ZEF_NATIVE_CRYPT} ${ZEF_NATIVE_STANDINS})
target_include_directories(zef_native PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(zef_native PRIVATE -Wall -Wextra ${ZEF_SANITIZE} -O1 -g)
target_link_options(zef_native PUBLIC ${ZEF_SANITIZE})

# Test folders whose code builds natively.
set(ZEF_NATIVE_TEST_GROUPS native_core crypt)
foreach(group ${ZEF_NATIVE_TEST_GROUPS})
  file(GLOB test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/${group}/*.cpp)
  add_executable(native_test_${group} ${test_sources})
  target_compile_options(native_test_${group} PRIVATE -Wall -Wextra ${ZEF_SANITIZE} -O1 -g)
  target_link_libraries(native_test_${group} PRIVATE zef_native GTest::gtest_main)
  add_test(NAME native_test_${group} COMMAND native_test_${group}
    --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/native_test_${group}.xml)
endforeach()

# Test-side tools (the encoder that makes the benchmark corpus and large test entries): built
# optimised and without the sanitizers, as they process tens of megabytes.
file(GLOB ZEF_NATIVE_TOOLS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/tools/*.cpp)
foreach(tool_source ${ZEF_NATIVE_TOOLS})
  get_filename_component(tool ${tool_source} NAME_WE)
  add_executable(${tool} ${tool_source})
  target_compile_options(${tool} PRIVATE -Wall -Wextra -O2)
endforeach()
