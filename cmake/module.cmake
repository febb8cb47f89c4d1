# The self-extractor module, its tests and the test hosts, cross-built for 32-bit Windows.

set(ZEF_DIRS core fs crypt archive vm decode extract ui ui/dialogs shell htmlview)
set(ZEF_SOURCES)
foreach(dir ${ZEF_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND ZEF_SOURCES ${dir_sources})
endforeach()
list(REMOVE_ITEM ZEF_SOURCES ${PROJECT_SOURCE_DIR}/src/shell/program_entry.cpp)

set(ZEF_WARNINGS -Wall -Wextra)
set(ZEF_DEFINES WINVER=0x0501 _WIN32_WINNT=0x0501 _WIN32_IE=0x0600 NOMINMAX STRICT)

# Everything but the entry point; the module and the tests link it.
add_library(zef STATIC ${ZEF_SOURCES})
target_include_directories(zef PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(zef PUBLIC ${ZEF_DEFINES})
# No -fdata-sections: with it this compiler writes zero-filled globals (the CRC and AES tables, the
# name buffers: 35 KB) into the file as data instead of leaving them to .bss.
target_compile_options(zef PRIVATE ${ZEF_WARNINGS} -Os -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -ffunction-sections)
# The common controls and the common dialogs are loaded at run time (fs/system_libraries.h), never
# imported: as imports they would be loaded before the entry runs.
target_link_libraries(zef PUBLIC shell32 shlwapi ole32 oleaut32 uuid advapi32 gdi32 user32 kernel32)

# The decoders, their stream, the filters and the CRC are the hot paths of a run: speed over size there.
file(GLOB ZEF_HOT_SOURCES ${PROJECT_SOURCE_DIR}/src/decode/*.cpp ${PROJECT_SOURCE_DIR}/src/vm/*.cpp)
list(APPEND ZEF_HOT_SOURCES ${PROJECT_SOURCE_DIR}/src/archive/extract_stream.cpp
  ${PROJECT_SOURCE_DIR}/src/core/crc32.cpp)
set_source_files_properties(${ZEF_HOT_SOURCES} PROPERTIES COMPILE_OPTIONS -O2)

add_library(zef_resources OBJECT ${PROJECT_SOURCE_DIR}/src/res/zefsfx.rc)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/res/zefsfx.rc PROPERTIES
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/src/res/strings.rc;${PROJECT_SOURCE_DIR}/src/res/dialogs.rc;${PROJECT_SOURCE_DIR}/src/res/zefsfx.manifest;${PROJECT_SOURCE_DIR}/src/res/zef.ico;${PROJECT_SOURCE_DIR}/src/res/picture.bmp")

add_executable(zefsfx WIN32 ${PROJECT_SOURCE_DIR}/src/shell/program_entry.cpp $<TARGET_OBJECTS:zef_resources>)
target_compile_options(zefsfx PRIVATE ${ZEF_WARNINGS} -Os -fno-exceptions -fno-rtti)
target_link_libraries(zefsfx PRIVATE zef)
# The load configuration is reached by no code: it is named to the linker, which keeps it, and the
# image is pointed at it after the link, since this linker does not do that itself.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_link_options(zefsfx PRIVATE -static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections
  -Wl,--require-defined=__load_config_used -Wl,-Map=${CMAKE_BINARY_DIR}/zefsfx.map)
add_custom_command(TARGET zefsfx POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/mark_load_config.py
    $<TARGET_FILE:zefsfx> ${CMAKE_BINARY_DIR}/zefsfx.map
  VERBATIM)

# Tests run under Wine through this wrapper; it keeps the prefix inside the build tree.
set(ZEF_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run --build ${CMAKE_BINARY_DIR})

if(ZEF_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(zef_test_support STATIC ${support_sources})
  target_include_directories(zef_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(zef_test_support PRIVATE ${ZEF_WARNINGS})
  target_link_libraries(zef_test_support PUBLIC zef gtest gmock)

  # Groups that replace a piece of the module at link time with a stand-in.
  set(ZEF_TEST_STANDINS_decode ${PROJECT_SOURCE_DIR}/tests/native/memory_extract_stream.cpp)

  # One test program, run under Wine in a work folder of its own; ENV is an environment for it.
  function(zef_unit_test exe)
    cmake_parse_arguments(arg "" "" "SOURCES;ENV" ${ARGN})
    add_executable(${exe} ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/unit/unit_main.cpp
      $<TARGET_OBJECTS:zef_resources>)
    target_compile_options(${exe} PRIVATE ${ZEF_WARNINGS})
    target_link_libraries(${exe} PRIVATE zef_test_support gtest)
    target_link_options(${exe} PRIVATE -static -static-libgcc -static-libstdc++)
    set(work ${CMAKE_BINARY_DIR}/test-work/${exe})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${exe}
      COMMAND ${CMAKE_COMMAND} -E env ${arg_ENV}
        ${ZEF_WINE_RUN} $<TARGET_FILE:${exe}> --gtest_output=xml:Z:${CMAKE_BINARY_DIR}/test-results/${exe}.xml
      WORKING_DIRECTORY ${work})
  endfunction()

  # One test program per folder of tests/unit. Its tests of another code page make a program of
  # their own that runs under that code page only: *_cp932_test.cpp under the Japanese one (double
  # bytes), *_cp65001_test.cpp under UTF-8, which Wine takes for a locale without a code page of its
  # own. The decoder's bulk round trips make one that runs after the native build has packed their
  # input.
  file(GLOB unit_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/unit/*)
  foreach(dir ${unit_dirs})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(group ${dir} NAME)
    # A group may bring dialog templates and other resources of its own.
    file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.rc)
    set(cp932_sources ${test_sources})
    list(FILTER cp932_sources INCLUDE REGEX "_cp932_test\\.cpp$")
    set(cp65001_sources ${test_sources})
    list(FILTER cp65001_sources INCLUDE REGEX "_cp65001_test\\.cpp$")
    list(FILTER test_sources EXCLUDE REGEX "_cp[0-9]+_test\\.cpp$|/bulk_round_trip_test\\.cpp$")
    if(test_sources)
      zef_unit_test(test_${group} SOURCES ${test_sources} ${ZEF_TEST_STANDINS_${group}})
    endif()
    if(cp932_sources)
      zef_unit_test(test_${group}_cp932 SOURCES ${cp932_sources} ${ZEF_TEST_STANDINS_${group}}
        ENV ZEF_WINE_LANG=ja_JP.UTF-8)
    endif()
    if(cp65001_sources)
      zef_unit_test(test_${group}_cp65001 SOURCES ${cp65001_sources} ${ZEF_TEST_STANDINS_${group}}
        ENV ZEF_WINE_LANG=hi_IN.UTF-8)
    endif()
  endforeach()

  # The bulk round trips decode with the shipped decoder what the native build's run of the same
  # tests packs with its encoder tool first, into this program's work folder.
  set(ZEF_NATIVE_BUILD ${PROJECT_SOURCE_DIR}/build/native CACHE PATH "The native build tree (scripts/build.sh)")
  set(bulk_work ${CMAKE_BINARY_DIR}/test-work/test_decode_bulk)
  zef_unit_test(test_decode_bulk
    SOURCES ${PROJECT_SOURCE_DIR}/tests/unit/decode/bulk_round_trip_test.cpp ${ZEF_TEST_STANDINS_decode}
    ENV ZEF_BULK_DIR=Z:${bulk_work}/)
  add_test(NAME test_decode_bulk_pack
    COMMAND ${CMAKE_COMMAND} -E env ZEF_LZ29_ENCODE=${ZEF_NATIVE_BUILD}/lz29_encode ZEF_BULK_DIR=${bulk_work}/
      ${ZEF_NATIVE_BUILD}/native_test_decode --gtest_filter=BulkRoundTripTest.*)
  set_tests_properties(test_decode_bulk_pack PROPERTIES FIXTURES_SETUP decode_bulk)
  set_tests_properties(test_decode_bulk PROPERTIES FIXTURES_REQUIRED decode_bulk)

  # The viewer's tests meet Wine's real browser control, which the other runs switch off.
  if(TARGET test_htmlview)
    set_tests_properties(test_htmlview PROPERTIES ENVIRONMENT ZEF_WINE_BROWSER=1)
  endif()

  # File names beyond ASCII need a Unix locale that can hold them.
  if(TARGET test_fs)
    add_test(NAME test_fs_utf8
      COMMAND ${CMAKE_COMMAND} -E env ZEF_WINE_LANG=C.UTF-8
        ${ZEF_WINE_RUN} $<TARGET_FILE:test_fs> --gtest_filter=*WideNameIsKept*
        --gtest_output=xml:Z:${CMAKE_BINARY_DIR}/test-results/test_fs_utf8.xml
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/test-work/test_fs)
    # A library of the system's name on the search path, in the order that Windows gives every
    # library it does not keep known, in a process that has not loaded the system's yet.
    add_test(NAME test_fs_native_first
      COMMAND ${CMAKE_COMMAND} -E env ZEF_WINE_NATIVE_FIRST=riched20
        ${ZEF_WINE_RUN} $<TARGET_FILE:test_fs> --gtest_filter=SystemLibraryOrderTest.*
        --gtest_output=xml:Z:${CMAKE_BINARY_DIR}/test-results/test_fs_native_first.xml
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/test-work/test_fs)
    # The runs use the same scratch folders. The plain run leaves that test to its own entry.
    set_tests_properties(test_fs test_fs_utf8 test_fs_native_first PROPERTIES RESOURCE_LOCK fs-scratch)
    set_tests_properties(test_fs PROPERTIES ENVIRONMENT "GTEST_FILTER=-SystemLibraryOrderTest.*")
  endif()

  # Test hosts: small programs that the end-to-end tests drive (one per source file).
  file(GLOB host_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/hosts/*.cpp)
  foreach(src ${host_sources})
    get_filename_component(host ${src} NAME_WE)
    add_executable(${host} ${src} $<TARGET_OBJECTS:zef_resources>)
    target_compile_options(${host} PRIVATE ${ZEF_WARNINGS})
    target_link_libraries(${host} PRIVATE zef_test_support)
    target_link_options(${host} PRIVATE -static -static-libgcc -static-libstdc++)
  endforeach()

  # Windowed programs that the module starts in the tests (one per source file).
  file(GLOB program_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/programs/*.cpp)
  foreach(src ${program_sources})
    get_filename_component(program ${src} NAME_WE)
    add_executable(${program} WIN32 ${src})
    target_compile_options(${program} PRIVATE ${ZEF_WARNINGS})
    target_link_options(${program} PRIVATE -static -static-libgcc -static-libstdc++)
  endforeach()
  # Libraries that the tests lay beside the module under the names of system libraries.
  file(GLOB library_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/libraries/*.cpp)
  foreach(src ${library_sources})
    get_filename_component(library ${src} NAME_WE)
    add_library(${library} SHARED ${src})
    set_target_properties(${library} PROPERTIES PREFIX "")
    target_compile_options(${library} PRIVATE ${ZEF_WARNINGS})
    target_link_options(${library} PRIVATE -static -static-libgcc -static-libstdc++)
  endforeach()
  # The shell's tests start the setup marker.
  if(TARGET test_shell AND TARGET setup_marker)
    add_dependencies(test_shell setup_marker)
  endif()
  # The library tests plant the load marker.
  if(TARGET test_fs AND TARGET load_marker)
    add_dependencies(test_fs load_marker)
  endif()
endif()

# The decoder benchmark as the module runs it: the decoder objects of the module's library (with
# its flags) against MinGW's zlib, run under Wine by scripts/bench.sh. Not part of the default build.
find_library(ZEF_MINGW_ZLIB NAMES libz.a)
if(ZEF_MINGW_ZLIB)
  add_executable(decode_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/bench/decode_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/native/memory_extract_stream.cpp $<TARGET_OBJECTS:zef_resources>)
  target_include_directories(decode_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(decode_bench PRIVATE ${ZEF_WARNINGS} -O2)
  target_link_libraries(decode_bench PRIVATE zef ${ZEF_MINGW_ZLIB})
  target_link_options(decode_bench PRIVATE -static -static-libgcc -static-libstdc++)
endif()
