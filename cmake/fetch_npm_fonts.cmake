# cmake -DPACKAGE=name@version -DFILES=a|b|c -DNAMES=x|y|z -DDEST=dir -DWORK=dir -DNPM=npm -DPYTHON=python3
#   -P fetch_npm_fonts.cmake
# Fetches one npm package with `npm pack` (no install, so no package script runs), unpacks it and
# copies the listed files into DEST under the given names; a .woff file named .ttf is unpacked to
# TTF with fontTools.
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" names "${NAMES}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${DEST})
execute_process(
  COMMAND ${NPM} pack ${PACKAGE} --silent --pack-destination ${WORK} --cache ${WORK}/../npm-cache
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE tarball ERROR_VARIABLE err
  TIMEOUT 300)
string(STRIP "${tarball}" tarball)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/${tarball})
  message(FATAL_ERROR "npm pack ${PACKAGE} failed (${rc}): ${err}")
endif()
file(ARCHIVE_EXTRACT INPUT ${WORK}/${tarball} DESTINATION ${WORK})
foreach(from to IN ZIP_LISTS files names)
  if(NOT EXISTS ${WORK}/package/${from})
    message(FATAL_ERROR "${PACKAGE} holds no ${from}")
  endif()
  if(from MATCHES "\\.woff$" AND to MATCHES "\\.ttf$")
    execute_process(
      COMMAND ${PYTHON} -c "import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); f.flavor = None; f.save(sys.argv[2])"
        ${WORK}/package/${from} ${DEST}/${to}
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot unpack ${from} of ${PACKAGE} to TTF (${rc}): ${err}")
    endif()
  else()
    file(COPY_FILE ${WORK}/package/${from} ${DEST}/${to})
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
