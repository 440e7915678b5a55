# The text and icon fonts, fetched from the npm registry at build time into data/fonts of the build
# tree (never committed). Versions are pinned, so every build draws with the same glyphs. Every font
# ships as TTF: Qt's Windows font engines read no WOFF, so the WOFF icon fonts are unpacked to TTF
# (fontTools) on every system alike.
find_program(VELMOR_NPM npm REQUIRED)
# Debian's own python3, which python3-fonttools serves (not one earlier on PATH).
find_program(VELMOR_FONTTOOLS_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(VELMOR_FONT_DIR ${CMAKE_BINARY_DIR}/data/fonts)

# velmor_npm_fonts(<package@version> FILES <paths in the package...> NAMES <names in data/fonts...>)
function(velmor_npm_fonts package)
  cmake_parse_arguments(ARG "" "" "FILES;NAMES" ${ARGN})
  set(outputs)
  foreach(name ${ARG_NAMES})
    list(APPEND outputs ${VELMOR_FONT_DIR}/${name})
  endforeach()
  string(MAKE_C_IDENTIFIER ${package} work)
  string(REPLACE ";" "|" files "${ARG_FILES}")
  string(REPLACE ";" "|" names "${ARG_NAMES}")
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DPACKAGE=${package} -DFILES=${files} -DNAMES=${names} -DDEST=${VELMOR_FONT_DIR}
      -DWORK=${CMAKE_BINARY_DIR}/npm/${work} -DNPM=${VELMOR_NPM} -DPYTHON=${VELMOR_FONTTOOLS_PYTHON} -P ${PROJECT_SOURCE_DIR}/cmake/fetch_npm_fonts.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/fetch_npm_fonts.cmake
    COMMENT "Fetching ${package} from the npm registry"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY VELMOR_FONT_FILES ${outputs})
endfunction()

velmor_npm_fonts(@expo-google-fonts/markazi-text@0.4.1
  FILES 400Regular/MarkaziText_400Regular.ttf 500Medium/MarkaziText_500Medium.ttf
        600SemiBold/MarkaziText_600SemiBold.ttf 700Bold/MarkaziText_700Bold.ttf
  NAMES MarkaziText-Regular.ttf MarkaziText-Medium.ttf MarkaziText-SemiBold.ttf MarkaziText-Bold.ttf)
velmor_npm_fonts(@expo-google-fonts/readex-pro@0.4.1
  FILES 400Regular/ReadexPro_400Regular.ttf 700Bold/ReadexPro_700Bold.ttf
  NAMES ReadexPro-Regular.ttf ReadexPro-Bold.ttf)
velmor_npm_fonts(@fontsource/material-icons@5.3.0
  FILES files/material-icons-latin-400-normal.woff NAMES MaterialIcons.ttf)
velmor_npm_fonts(@fontsource/material-icons-outlined@5.3.0
  FILES files/material-icons-outlined-latin-400-normal.woff NAMES MaterialIconsOutlined.ttf)
velmor_npm_fonts(@fontsource/material-icons-round@5.3.0
  FILES files/material-icons-round-latin-400-normal.woff NAMES MaterialIconsRound.ttf)

get_property(VELMOR_FONT_FILES GLOBAL PROPERTY VELMOR_FONT_FILES)
add_custom_target(velmor_fonts DEPENDS ${VELMOR_FONT_FILES})
