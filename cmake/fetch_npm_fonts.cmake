# cmake -DPACKAGE=name@version -DFILES=a|b|c -DNAMES=x|y|z -DDEST=dir -DWORK=dir -DNPM=npm -P fetch_npm_fonts.cmake
# Fetches one npm package with `npm pack` (no install, so no package script runs), unpacks it and
# copies the listed files into DEST under the given names.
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
  file(COPY_FILE ${WORK}/package/${from} ${DEST}/${to})
endforeach()
file(REMOVE_RECURSE ${WORK})
