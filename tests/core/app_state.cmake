# The application state: start-up and account against the HTTPS test backend, connection control and
# the live session against the fake bridge, and one run through the real tunnel controller.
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

# Through the real tunnel controller, once the stand-in engine and the relay program are there.
if(TARGET velmor_test_engine AND TARGET velmor-mpath)
  velmor_add_test(test_app_state_tunnel QT TIMEOUT 90
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_state_tunnel.cpp
    LIBS velmor_core velmor_test_backend_support)
  target_include_directories(test_app_state_tunnel PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_app_state_tunnel PRIVATE
    VELMOR_TEST_ENGINE_DIR="$<TARGET_FILE_DIR:velmor_test_engine>")
  add_dependencies(test_app_state_tunnel velmor_test_engine velmor-mpath)
endif()
