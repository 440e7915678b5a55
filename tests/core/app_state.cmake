# The application state: start-up and account against the HTTPS test backend, connection control and
# the live session against the fake bridge (the run through the real tunnel controller is in tunnel.cmake).
velmor_add_test(test_app_state QT TIMEOUT 60
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_app_state_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_app_state_live.cpp
  LIBS velmor_core velmor_test_backend_support)
target_include_directories(test_app_state PRIVATE ${CMAKE_CURRENT_LIST_DIR})

velmor_add_test(test_app_state_account QT TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_state_account.cpp
  LIBS velmor_core velmor_test_backend_support)
target_include_directories(test_app_state_account PRIVATE ${CMAKE_CURRENT_LIST_DIR})
