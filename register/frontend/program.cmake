# The register program: the wizard pages, the send page and the entry.
# Included from register/CMakeLists.txt, so paths are relative to register/.
set(wizard_dir ${CMAKE_CURRENT_SOURCE_DIR}/frontend)

if(NOT TARGET register_session)
  message(STATUS "register: the SMTP transport is not there yet, so the register program is left out")
  return()
endif()

add_library(register_wizard STATIC
  ${wizard_dir}/WizardHooks.cpp ${wizard_dir}/WizardHooks.h
  ${wizard_dir}/RegisterWizard.cpp ${wizard_dir}/RegisterWizard.h
  ${wizard_dir}/WizardPages.cpp ${wizard_dir}/WizardPages.h
  ${wizard_dir}/SendPage.cpp ${wizard_dir}/SendPage.h)
set_target_properties(register_wizard PROPERTIES AUTOMOC ON)
target_link_libraries(register_wizard PUBLIC register_session register_core tamblik32 platform Qt6::Widgets)
qt_add_resources(register_wizard "register_pictures"
  PREFIX "/register"
  BASE ${wizard_dir}/resources
  FILES ${wizard_dir}/resources/side_picture.xpm)

add_executable(register ${wizard_dir}/main.cpp)
target_link_libraries(register PRIVATE register_wizard)
set_target_properties(register PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS register RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(BUILD_TESTING)
  set(wizard_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  project_test(NAME WizardPagesTest QT
    SOURCES ${wizard_tests}/wizard_pages_test.cpp
    LIBS register_wizard)
  if(EXISTS ${wizard_tests}/sendpage_test.cpp)
    project_test(NAME WizardSendPageTest QT
      SOURCES ${wizard_tests}/sendpage_test.cpp
      LIBS register_wizard smtp_test_server)
    target_compile_definitions(WizardSendPageTest PRIVATE PYTHON3="/usr/bin/python3"
      FIXTURE_DIR="${wizard_tests}/fixtures")
  endif()
endif()
