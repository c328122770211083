# project_test(NAME name SOURCES ... LIBS ... [QT] [ENV k=v ...])
# Adds one GoogleTest executable and registers its tests with CTest.
# QT tests run headless on the offscreen platform; their leak checks are off
# because the toolkit keeps process-wide caches (fonts, plugins) until exit.
function(project_test)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env ${T_ENV})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE qt_gtest_main Qt6::Test)
    list(APPEND env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    list(APPEND env ASAN_OPTIONS=detect_leaks=1)
  endif()
  list(APPEND env UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()
