# The application state: start-up and account against the HTTPS test backend, connection control and
# the live session against the fake bridge (the run through the real tunnel controller is in tunnel.cmake).
velmor_add_test(test_app_state QT TIMEOUT 60
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_app_state_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_app_state_live.cpp
  LIBS velmor_core velmor_test_doubles velmor_test_backend_support velmor_port_fixtures)
target_include_directories(test_app_state PRIVATE ${CMAKE_CURRENT_LIST_DIR})

velmor_add_test(test_app_state_account QT TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_state_account.cpp
  LIBS velmor_core velmor_test_doubles velmor_test_backend_support velmor_port_fixtures)
target_include_directories(test_app_state_account PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# Against a wall clock that really jumps: the test runs itself again under libfaketime, which moves
# the wall clock for that process alone and leaves the monotonic clock untouched.
find_file(VELMOR_LIBFAKETIME libfaketime.so.1 PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime NO_DEFAULT_PATH)
if(NOT VELMOR_LIBFAKETIME)
  message(FATAL_ERROR "libfaketime.so.1 not found: run scripts/setup.sh")
endif()
velmor_add_test(test_app_state_wall_clock QT TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_state_wall_clock.cpp
  LIBS velmor_core velmor_test_doubles velmor_test_backend_support velmor_port_fixtures)
target_include_directories(test_app_state_wall_clock PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(test_app_state_wall_clock PRIVATE VELMOR_LIBFAKETIME="${VELMOR_LIBFAKETIME}")
