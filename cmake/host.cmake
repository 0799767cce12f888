# Host build: the portable code with fakes and the headless UI, under sanitizers.
find_package(GTest REQUIRED)
enable_testing()

mv_sources(MV_HEADLESS_SOURCES ui/headless tests/fakes)
mv_sources(MV_UNIT_TEST_SOURCES tests/unit)

function(mv_unit_tests name sanitizers)
  add_executable(${name} ${MV_PORTABLE_SOURCES} ${MV_INSTALLER_SOURCES} ${MV_AUTORUN_SOURCES}
                         ${MV_HEADLESS_SOURCES} ${MV_UNIT_TEST_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${MV_SETTING_DEFINITIONS})
  target_compile_options(${name} PRIVATE -g -O1 -fno-omit-frame-pointer ${sanitizers})
  target_link_options(${name} PRIVATE ${sanitizers})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

mv_unit_tests(unit_tests "-fsanitize=address,undefined;-fno-sanitize-recover=all")
mv_unit_tests(unit_tests_tsan "-fsanitize=thread")

# Benchmarks: optimised, no sanitizers.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  mv_sources(MV_BENCH_SOURCES tests/bench)
  add_executable(bench_handoff ${MV_PORTABLE_SOURCES} ${CMAKE_SOURCE_DIR}/ui/headless/HeadlessPlatform.cpp
                               ${MV_BENCH_SOURCES})
  target_include_directories(bench_handoff PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(bench_handoff PRIVATE -O2)
  target_link_libraries(bench_handoff PRIVATE benchmark::benchmark benchmark::benchmark_main)
endif()
