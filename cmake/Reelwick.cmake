# reelwick_library(NAME DIR [DEPS...]): a shared library of every source in DIR.
function(reelwick_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    message(STATUS "${name}: no sources yet")
    return()
  endif()
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# reelwick_test(NAME DIR [DEPS...]): one GoogleTest program of every source in DIR.
function(reelwick_test name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${CMAKE_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} test_support GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    REELWICK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" REELWICK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Sanitizer options and suppressions are compiled in (tests/support/SanitizerDefaults.cpp).
  # Temporary files go to one folder that a last test checks is left empty.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TMPDIR=${CMAKE_BINARY_DIR}/test-tmp" FIXTURES_REQUIRED test_tmp)
endfunction()
