# Fuzz targets of the client core. The core sources are compiled into each target, not linked from
# velmor_core, so that they are instrumented too.
if(VELMOR_BUILD_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
  find_package(nlohmann_json 3.11 REQUIRED)

  # A profile as the backend might send it, read and turned into the engine configuration.
  velmor_add_fuzzer(profile_config
    ${CMAKE_CURRENT_SOURCE_DIR}/core/profile_config.cpp
    ${PROJECT_SOURCE_DIR}/app/core/models.cpp
    ${PROJECT_SOURCE_DIR}/app/core/singbox_config.cpp
    ${PROJECT_SOURCE_DIR}/app/core/games.cpp)
  target_include_directories(fuzz_profile_config PRIVATE ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(fuzz_profile_config PRIVATE Qt6::Core nlohmann_json::nlohmann_json velmor_warnings)
endif()
