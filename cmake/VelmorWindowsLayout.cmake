# The installed layout of the client for Windows, made in the build folder beside velmor_gaming.exe:
#   velmor_gaming.exe, Qt's and QtKeychain's DLLs, the MinGW runtime, qt.conf, plugins\
#   data\app.so, data\fonts\*.ttf, data\assets\certs\*.pem
#   engine\sing-box.exe (the stand-in engine in this build), engine\velmor-mpath.exe
# velmor-walkthrough.exe sits there as well, as it loads the app as the host does.
set(layout ${CMAKE_BINARY_DIR})
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Test)
find_package(Qt6Keychain REQUIRED)

# The MinGW runtime that Qt, the app library and the Qt programs share.
set(runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the cross compiler has no ${dll}")
  endif()
  file(REAL_PATH ${path} path)
  list(APPEND runtime_dlls ${path})
endforeach()

set(qt_dlls)
foreach(module Core Gui Widgets Network Test)
  list(APPEND qt_dlls $<TARGET_FILE:Qt6::${module}>)
endforeach()
list(APPEND qt_dlls $<TARGET_FILE:qt6keychain>)

# Qt finds its plugins through qt.conf, beside the program. The offscreen platform is for the
# widget tests under Wine; it would not ship.
set(plugins platforms/qwindows.dll tls/qschannelbackend.dll styles/qwindowsvistastyle.dll platforms/qoffscreen.dll)
file(WRITE ${CMAKE_BINARY_DIR}/qt.conf.in "[Paths]\nPrefix = .\nPlugins = plugins\n")
configure_file(${CMAKE_BINARY_DIR}/qt.conf.in ${layout}/qt.conf COPYONLY)

set(commands)
foreach(plugin ${plugins})
  get_filename_component(folder ${plugin} DIRECTORY)
  if(NOT EXISTS ${VELMOR_WINDOWS_QT_PREFIX}/plugins/${plugin})
    message(FATAL_ERROR "Qt for Windows has no plugin ${plugin}")
  endif()
  list(APPEND commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${layout}/plugins/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMOR_WINDOWS_QT_PREFIX}/plugins/${plugin} ${layout}/plugins/${folder}/)
endforeach()

add_custom_target(velmor_windows_layout ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${runtime_dlls} ${qt_dlls} ${layout}/
  ${commands}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${layout}/engine
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:velmor_test_engine> ${layout}/engine/sing-box.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:velmor-mpath> ${layout}/engine/velmor-mpath.exe
  COMMENT "Laying out the client for Windows as installed"
  VERBATIM)
add_dependencies(velmor_windows_layout velmor_gaming app velmor_test_engine velmor-mpath)
