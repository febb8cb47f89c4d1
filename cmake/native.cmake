# The pieces that need no Windows (CRC, bit reader, arrays, translation block, decryption, filter
# machine, decoders), built with the host compiler so that their tests run under the sanitizers and
# the benchmark runs at native speed. tests/native holds the stand-ins for what the module would provide.

find_package(GTest REQUIRED)

set(ZEF_NATIVE_CORE
  ${PROJECT_SOURCE_DIR}/src/core/memory.cpp
  ${PROJECT_SOURCE_DIR}/src/core/string_list.cpp
  ${PROJECT_SOURCE_DIR}/src/core/crc32.cpp
  ${PROJECT_SOURCE_DIR}/src/core/bit_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/language_block.cpp)
# The decoders; their extract stream needs the archive reader and the file system, so the
# memory-backed stand-in of tests/native takes its place.
file(GLOB ZEF_NATIVE_DECODE CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/decode/*.cpp)
file(GLOB ZEF_NATIVE_CRYPT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/crypt/*.cpp)
file(GLOB ZEF_NATIVE_VM CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/*.cpp)
# The viewer's texts.
set(ZEF_NATIVE_HTMLVIEW ${PROJECT_SOURCE_DIR}/src/htmlview/html_document.cpp)
file(GLOB ZEF_NATIVE_STANDINS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/native/*.cpp)

set(ZEF_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)

add_library(zef_native STATIC ${ZEF_NATIVE_CORE} ${ZEF_NATIVE_CRYPT} ${ZEF_NATIVE_VM} ${ZEF_NATIVE_DECODE}
  ${ZEF_NATIVE_HTMLVIEW} ${ZEF_NATIVE_STANDINS})
target_include_directories(zef_native PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(zef_native PRIVATE -Wall -Wextra ${ZEF_SANITIZE} -O1 -g)
target_link_options(zef_native PUBLIC ${ZEF_SANITIZE})
# The path and name helpers (byte logic over the lead-byte table, which native tests fill with
# the code page they need), the wide-name decoder, the header fields and the checks of service
# block data: parsers of outside bytes, fuzzed natively.
target_sources(zef_native PRIVATE
  ${PROJECT_SOURCE_DIR}/src/core/lead_bytes.cpp
  ${PROJECT_SOURCE_DIR}/src/fs/dos_time.cpp
  ${PROJECT_SOURCE_DIR}/src/fs/path_names.cpp
  ${PROJECT_SOURCE_DIR}/src/fs/volume_name.cpp
  ${PROJECT_SOURCE_DIR}/src/archive/wide_name_decoder.cpp
  ${PROJECT_SOURCE_DIR}/src/archive/header_fields.cpp
  ${PROJECT_SOURCE_DIR}/src/extract/service_checks.cpp)

# The setup script with its readers and the splits of command values: shell code built over a
# stand-in of the few system calls it makes and of the shell around it (tests/native/script),
# which its fuzz target links.
set(ZEF_NATIVE_SCRIPT_SOURCES
  ${PROJECT_SOURCE_DIR}/src/shell/script.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/command_splits.cpp)
file(GLOB ZEF_NATIVE_SCRIPT_STANDINS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/native/script/*.cpp)
add_library(zef_native_script STATIC ${ZEF_NATIVE_SCRIPT_SOURCES} ${ZEF_NATIVE_SCRIPT_STANDINS})
target_include_directories(zef_native_script BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/tests/native/script)
target_compile_options(zef_native_script PRIVATE -Wall -Wextra ${ZEF_SANITIZE} -O1 -g)
target_link_libraries(zef_native_script PUBLIC zef_native)

# Test folders whose code builds natively.
set(ZEF_NATIVE_TEST_GROUPS native_core crypt vm decode language html_text names)
foreach(group ${ZEF_NATIVE_TEST_GROUPS})
  file(GLOB test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/${group}/*.cpp)
  # Tests of another code page run only in the Windows build, under that code page.
  list(FILTER test_sources EXCLUDE REGEX "_cp[0-9]+_test\\.cpp$")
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

# The decoder's bulk round trips encode with the test-side encoder tool, into a folder of this
# build's own.
if(TARGET native_test_decode AND TARGET lz29_encode)
  add_dependencies(native_test_decode lz29_encode)
  set(bulk_work ${CMAKE_BINARY_DIR}/test-work/native_test_decode)
  file(MAKE_DIRECTORY ${bulk_work})
  set_tests_properties(native_test_decode PROPERTIES
    ENVIRONMENT "ZEF_LZ29_ENCODE=$<TARGET_FILE:lz29_encode>;ZEF_BULK_DIR=${bulk_work}/")
endif()

# The decoder benchmark (not a test): this decoder against zlib's inflate on the same corpus,
# optimised and without the sanitizers, so that it measures what the module runs. scripts/bench.sh
# builds and runs it.
find_package(ZLIB REQUIRED)
set(ZEF_BENCH_SOURCES
  ${PROJECT_SOURCE_DIR}/tests/bench/decode_bench.cpp
  ${PROJECT_SOURCE_DIR}/src/core/memory.cpp
  ${PROJECT_SOURCE_DIR}/src/core/crc32.cpp
  ${PROJECT_SOURCE_DIR}/src/core/bit_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/crypt/aes.cpp
  ${PROJECT_SOURCE_DIR}/tests/native/error_reporter.cpp
  ${PROJECT_SOURCE_DIR}/tests/native/memory_extract_stream.cpp
  ${ZEF_NATIVE_VM}
  ${ZEF_NATIVE_DECODE})
add_executable(decode_bench ${ZEF_BENCH_SOURCES})
target_include_directories(decode_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(decode_bench PRIVATE -Wall -Wextra -O2)
target_link_libraries(decode_bench PRIVATE ZLIB::ZLIB)

# Fuzz targets: replay programs for CTest, and the libFuzzer programs when asked for.
include(${PROJECT_SOURCE_DIR}/cmake/fuzz.cmake)
