# The SMTP transport: the session and its worker thread, and the mail-server discovery.
# Included from register/CMakeLists.txt, so paths are relative to register/.
add_library(register_session STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/transport/worker_gate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/transport/smtp_session.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/transport/send_registration_thread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/transport/find_mail_server.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/transport/mail_client_settings.cpp
)
target_link_libraries(register_session PUBLIC register_core platform)
find_package(Threads REQUIRED)
target_link_libraries(register_session PUBLIC Threads::Threads)

if(BUILD_TESTING)
  add_library(smtp_test_server STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/smtp_test_server.cpp)
  target_include_directories(smtp_test_server PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(smtp_test_server PUBLIC register_session)

  project_test(NAME SmtpSessionTest
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/smtp_session_test.cpp
    LIBS smtp_test_server register_session)
endif()

if(BUILD_TESTING)
  project_test(NAME MailServerTest
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/mailserver_test.cpp
    LIBS register_session)
  target_compile_definitions(MailServerTest PRIVATE FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
endif()

if(BUILD_TESTING)
  project_test(NAME SmtpAiosmtpdTest
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/smtp_aiosmtpd_test.cpp
    LIBS register_session)
  target_include_directories(SmtpAiosmtpdTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(SmtpAiosmtpdTest PRIVATE FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
endif()

# One registration to a local SMTP server, timed; compared with a stand-alone client.
if(BUILD_BENCHMARKS AND benchmark_FOUND)
  add_executable(smtp_send_benchmark ${CMAKE_CURRENT_SOURCE_DIR}/tests/smtp_send_benchmark.cpp)
  target_include_directories(smtp_send_benchmark PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(smtp_send_benchmark PRIVATE register_session benchmark::benchmark)
  target_compile_definitions(smtp_send_benchmark PRIVATE FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
endif()
