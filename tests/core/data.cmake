# The account data model, game catalogue, session summary, relay figures, TCP ping, configuration builder, the
# velmor-config tool and the signal awaiter.
set(core_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)

velmor_add_test(test_models SOURCES test_models.cpp LIBS velmor_core)
target_compile_definitions(test_models PRIVATE VELMOR_CORE_FIXTURES="${core_fixtures}")
velmor_add_test(test_games SOURCES test_games.cpp LIBS velmor_core)
velmor_add_test(test_session_summary SOURCES test_session_summary.cpp LIBS velmor_core)
velmor_add_test(test_relay_figures SOURCES test_relay_figures.cpp LIBS velmor_core)
velmor_add_test(test_ping SOURCES test_ping.cpp LIBS velmor_core velmor_port_fixtures TIMEOUT 30 QT)
target_include_directories(test_ping PRIVATE ${CMAKE_CURRENT_LIST_DIR})

velmor_add_test(test_singbox_config SOURCES test_singbox_config.cpp LIBS velmor_core)
target_compile_definitions(test_singbox_config PRIVATE VELMOR_CORE_FIXTURES="${core_fixtures}")

velmor_add_test(test_config_tool SOURCES test_config_tool.cpp LIBS velmor_core TIMEOUT 30 QT)
target_compile_definitions(test_config_tool PRIVATE
  VELMOR_CORE_FIXTURES="${core_fixtures}" VELMOR_CONFIG_TOOL="$<TARGET_FILE:velmor-config>")
add_dependencies(test_config_tool velmor-config)

velmor_add_test(test_signal_wait SOURCES test_signal_wait.cpp LIBS velmor_core velmor_test_backend_support TIMEOUT 30 QT)
set_target_properties(test_signal_wait PROPERTIES AUTOMOC ON)
