# The Windows cross build's own settings.

# Programs that need only the system's DLLs (the relay, the stand-in engine, the tests without Qt)
# carry the C++ runtime inside. Those on Qt share Qt's runtime DLLs instead, so that one C++
# runtime serves the program, Qt and the app library: they set VELMOR_SHARED_RUNTIME.
add_link_options("$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:VELMOR_SHARED_RUNTIME>>>>:-static>")

if(NOT VELMOR_BUILD_APP)
  return()
endif()
if(NOT VELMOR_WINDOWS_QT_PREFIX OR NOT EXISTS ${VELMOR_WINDOWS_QT_PREFIX}/lib/cmake/Qt6)
  message(FATAL_ERROR "the client for Windows needs VELMOR_WINDOWS_QT_PREFIX, the prefix that "
    "scripts/windows_toolchain.sh prints")
endif()
list(APPEND CMAKE_PREFIX_PATH ${VELMOR_WINDOWS_QT_PREFIX})
# Qt's own CMake files find its host tools (moc, rcc) here.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# nlohmann/json is headers only: the build machine's copy serves, through a folder that holds it
# alone (the rest of /usr/include must stay out of a cross build) and a package file of ours.
find_path(VELMOR_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(nlohmann_only ${CMAKE_BINARY_DIR}/nlohmann-include)
file(MAKE_DIRECTORY ${nlohmann_only} ${CMAKE_BINARY_DIR}/nlohmann-package)
file(CREATE_LINK ${VELMOR_NLOHMANN_INCLUDE}/nlohmann ${nlohmann_only}/nlohmann SYMBOLIC)
file(WRITE ${CMAKE_BINARY_DIR}/nlohmann-package/nlohmann_jsonConfig.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_only})
endif()
")
file(STRINGS ${VELMOR_NLOHMANN_INCLUDE}/nlohmann/detail/abi_macros.hpp nlohmann_version_lines REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^0-9;]" "" nlohmann_version "${nlohmann_version_lines}")
string(REPLACE ";" "." nlohmann_version "${nlohmann_version}")
file(WRITE ${CMAKE_BINARY_DIR}/nlohmann-package/nlohmann_jsonConfigVersion.cmake "
set(PACKAGE_VERSION ${nlohmann_version})
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
")
set(nlohmann_json_DIR ${CMAKE_BINARY_DIR}/nlohmann-package CACHE PATH "" FORCE)
