# The tunnel controller across real processes: the stand-in engine, real relay clients, a real relay
# server in front of a UDP echo, all on loopback.
if(TARGET velmor_test_engine AND TARGET velmor-udp-echo AND TARGET velmor_test_backend_support)
  add_library(velmor_tunnel_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tunnel_support/tunnel_harness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tunnel_support/tunnel_harness.h)
  target_include_directories(velmor_tunnel_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(velmor_tunnel_support PUBLIC velmor_core velmor_test_backend_support GTest::gtest PRIVATE velmor_warnings)
  target_compile_definitions(velmor_tunnel_support PRIVATE
    VELMOR_MPATH="$<TARGET_FILE:velmor-mpath>"
    VELMOR_UDP_ECHO="$<TARGET_FILE:velmor-udp-echo>"
    VELMOR_STAND_IN_ENGINE="$<TARGET_FILE:velmor_test_engine>")
  add_dependencies(velmor_tunnel_support velmor_test_engine velmor-udp-echo velmor-mpath)

  add_executable(velmor_tunnel_crash_host ${CMAKE_CURRENT_LIST_DIR}/tunnel_support/crash_host.cpp)
  target_link_libraries(velmor_tunnel_crash_host PRIVATE velmor_core velmor_warnings)

  velmor_add_test(test_windows_vpn QT TIMEOUT 60
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_windows_vpn_prepare.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_windows_vpn.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_windows_vpn_relay_figures.cpp
    LIBS velmor_tunnel_support velmor_core velmor_udp_fixtures)
  target_compile_definitions(test_windows_vpn PRIVATE VELMOR_TUNNEL_CRASH_HOST="$<TARGET_FILE:velmor_tunnel_crash_host>")
  add_dependencies(test_windows_vpn velmor_tunnel_crash_host)

  # The relay clients' stall mark over a real relay client and a real game socket.
  velmor_add_test(test_relay_clients_stall QT TIMEOUT 60
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_relay_clients_stall.cpp
    LIBS velmor_tunnel_support velmor_core velmor_port_fixtures)
  target_compile_definitions(test_relay_clients_stall PRIVATE VELMOR_MPATH="$<TARGET_FILE:velmor-mpath>")

  # The application state through the real tunnel controller, end to end.
  velmor_add_test(test_app_state_tunnel QT TIMEOUT 90
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_state_tunnel.cpp
    LIBS velmor_tunnel_support velmor_core velmor_test_doubles velmor_test_backend_support velmor_port_fixtures)
  target_include_directories(test_app_state_tunnel PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_app_state_tunnel PRIVATE
    VELMOR_TEST_ENGINE_DIR="$<TARGET_FILE_DIR:velmor_test_engine>")
endif()
