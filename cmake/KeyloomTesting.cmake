# keyloom_add_gtest(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [LABELS <labels...>])
# One GoogleTest executable, registered with ctest test by test. Tests are listed when ctest runs,
# inside the test services, since some executables need a display or a session bus to start.
function(keyloom_add_gtest name)
  if(NOT KEYLOOM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}" LABELS "${ARG_LABELS}" TIMEOUT 120)
endfunction()

# keyloom_add_test_folder(<label> LIBS <targets...>)
# Every *Test.cpp of the calling folder becomes the executable <label>_<name>, built with the folder's
# support/*.cpp; the new targets are returned in <label>_TEST_TARGETS.
function(keyloom_add_test_folder label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(targets)
  foreach(test_source ${test_sources})
    get_filename_component(test_name ${test_source} NAME_WE)
    keyloom_add_gtest(${label}_${test_name} SOURCES ${test_source} ${support_sources} LIBS ${ARG_LIBS} LABELS ${label})
    set_target_properties(${label}_${test_name} PROPERTIES AUTOMOC ON)
    list(APPEND targets ${label}_${test_name})
  endforeach()
  set(${label}_TEST_TARGETS ${targets} PARENT_SCOPE)
endfunction()

# keyloom_add_tests(<label> LIBS <targets...> TESTS <files...>)
# Each listed *Test.cpp (relative to the calling folder) becomes the executable <label>_<name>.
function(keyloom_add_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS;TESTS" ${ARGN})
  foreach(test_source ${ARG_TESTS})
    get_filename_component(test_name ${test_source} NAME_WE)
    keyloom_add_gtest(${label}_${test_name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${test_source}
      LIBS ${ARG_LIBS} LABELS ${label})
    set_target_properties(${label}_${test_name} PROPERTIES AUTOMOC ON)
  endforeach()
endfunction()
