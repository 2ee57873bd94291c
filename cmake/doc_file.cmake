# Makes one gzipped file of the package's documentation:
#   cmake -DSOURCE=x.1.scd -DOUTPUT=x.1 [-DSCDOC=scdoc -DVERSION=1.0] -P doc_file.cmake
# With SCDOC, SOURCE is a man page source turned into OUTPUT, with the version
# in its footer; without, SOURCE is copied to OUTPUT. Either way OUTPUT.gz
# follows: gzip -n leaves the build's time stamp out, so that equal sources
# give equal packages.
cmake_minimum_required(VERSION 3.20)
if(SCDOC)
  file(READ "${SOURCE}" text)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  file(WRITE "${OUTPUT}.scd" "${text}")
  execute_process(COMMAND "${SCDOC}" INPUT_FILE "${OUTPUT}.scd" OUTPUT_FILE "${OUTPUT}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "scdoc failed on ${SOURCE}")
  endif()
else()
  configure_file("${SOURCE}" "${OUTPUT}" COPYONLY)
endif()
execute_process(COMMAND gzip -9 -n -c INPUT_FILE "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.gz")
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
