# velmor_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <seconds>] [LABELS <labels...>]
#                 [ENVIRONMENT <VAR=value...>] [QT] [SERIAL] [MAIN <target>])
# One GoogleTest executable; every case becomes its own CTest test, each bounded in time.
# QT: the test runs inside a QCoreApplication (tests/support/qt_main.cpp) instead of gtest's main;
# SERIAL: its cases load the machine heavily, so CTest runs each with no other test beside it;
# MAIN: a library with a main of its own (the widget tests' QApplication).
function(velmor_add_test name)
  cmake_parse_arguments(ARG "QT;SERIAL" "TIMEOUT;MAIN" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_MAIN)
    set(test_main ${ARG_MAIN})
  elseif(ARG_QT)
    set(test_main velmor_qt_test_main)
  else()
    set(test_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${test_main} GTest::gmock GTest::gtest velmor_warnings)
  # Empty values would shift the property pairs, so only given ones are passed.
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
