velmor_add_test(test_route_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_route_test.cpp
  LIBS velmor_core
  TIMEOUT 30
  LABELS core)
target_include_directories(test_route_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})

velmor_add_test(test_route_finder QT TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_route_finder.cpp
  LIBS velmor_core velmor_test_doubles velmor_test_backend_support velmor_port_fixtures
  LABELS core)
target_include_directories(test_route_finder PRIVATE ${CMAKE_CURRENT_LIST_DIR})
