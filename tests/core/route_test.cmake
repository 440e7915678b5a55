velmor_add_test(test_route_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_route_test.cpp
  LIBS velmor_core
  TIMEOUT 30
  LABELS core)
target_include_directories(test_route_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
