# What `cmake --install` puts where, and the packages built from it with
# `cmake --build BUILD --target package`: a .deb on Linux, a zip on Windows.
# Included last, once every program's target exists.
include(GNUInstallDirs)

set(_dbrunner_programs dbrunner dbrunner-crypt)
# The statement checker joins the package once its target is part of the build.
if(TARGET dbrunner-statements)
  list(APPEND _dbrunner_programs dbrunner-statements)
endif()

set(_dbrunner_packaging ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  # The zip unpacks into one folder: the programs and a short text beside
  # them, for a folder that goes on PATH as it is.
  install(TARGETS ${_dbrunner_programs} RUNTIME DESTINATION .)
  set(DBRUNNER_STATEMENTS_NOTE "")
  if(TARGET dbrunner-statements)
    set(DBRUNNER_STATEMENTS_NOTE
        "\ndbrunner-statements.exe shows and checks statement files before jobs run them.")
  endif()
  configure_file(${_dbrunner_packaging}/windows-install.txt.in ${PROJECT_BINARY_DIR}/INSTALL.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/INSTALL.txt DESTINATION .)
else()
  install(TARGETS ${_dbrunner_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Man pages are written once in scdoc and converted here. Without scdoc the
  # programs still build; only the install and the package lack the pages.
  find_program(DBRUNNER_SCDOC scdoc)
  set(_dbrunner_docs ${PROJECT_BINARY_DIR}/doc)
  file(MAKE_DIRECTORY ${_dbrunner_docs})
  set(_dbrunner_doc_files)
  # A page carries the date of the release, the changelog's, not of the build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_dbrunner_packaging}/changelog)
  execute_process(COMMAND dpkg-parsechangelog -l ${_dbrunner_packaging}/changelog -S Timestamp
                  OUTPUT_VARIABLE _dbrunner_release_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE _dbrunner_parsed)
  set(_dbrunner_date_env)
  if(_dbrunner_parsed EQUAL 0 AND _dbrunner_release_time MATCHES "^[0-9]+$")
    set(_dbrunner_date_env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${_dbrunner_release_time})
  endif()
  if(DBRUNNER_SCDOC)
    foreach(program IN LISTS _dbrunner_programs)
      set(source ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.scd)
      add_custom_command(
        OUTPUT ${_dbrunner_docs}/${program}.1 ${_dbrunner_docs}/${program}.1.gz
        COMMAND ${_dbrunner_date_env} ${CMAKE_COMMAND} -DSCDOC=${DBRUNNER_SCDOC} -DVERSION=${PROJECT_VERSION}
                -DSOURCE=${source} -DOUTPUT=${_dbrunner_docs}/${program}.1
                -P ${PROJECT_SOURCE_DIR}/cmake/doc_file.cmake
        DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/doc_file.cmake
        COMMENT "Man page ${program}(1)")
      list(APPEND _dbrunner_doc_files ${_dbrunner_docs}/${program}.1.gz)
      install(FILES ${_dbrunner_docs}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
  else()
    message(STATUS "scdoc not found: the man pages are not built (apt-get install scdoc)")
  endif()

  # The package's changelog is the Debian changelog of a native package.
  add_custom_command(
    OUTPUT ${_dbrunner_docs}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${_dbrunner_packaging}/changelog
            -DOUTPUT=${_dbrunner_docs}/changelog -P ${PROJECT_SOURCE_DIR}/cmake/doc_file.cmake
    DEPENDS ${_dbrunner_packaging}/changelog ${PROJECT_SOURCE_DIR}/cmake/doc_file.cmake)
  list(APPEND _dbrunner_doc_files ${_dbrunner_docs}/changelog.gz)
  add_custom_target(dbrunner_docs ALL DEPENDS ${_dbrunner_doc_files})

  find_program(DBRUNNER_MAN man)
  if(DBRUNNER_BUILD_TESTS AND DBRUNNER_SCDOC AND DBRUNNER_MAN)
    foreach(program IN LISTS _dbrunner_programs)
      set(check ${_dbrunner_docs}/${program}.1)
      # The companions' usage lines, and their version, come from the programs.
      if(program STREQUAL "dbrunner-crypt" OR program STREQUAL "dbrunner-statements")
        list(APPEND check $<TARGET_FILE:${program}> ${PROJECT_VERSION})
      elseif(NOT program STREQUAL "dbrunner")
        list(APPEND check $<TARGET_FILE:${program}>)
      endif()
      add_test(NAME ManPage.${program} COMMAND ${PROJECT_SOURCE_DIR}/docs/man/check-page ${check})
    endforeach()
  endif()
  install(FILES ${_dbrunner_packaging}/copyright ${_dbrunner_docs}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME dbrunner)
set(CPACK_PACKAGE_VENDOR "KORVALDEN")
set(CPACK_PACKAGE_CONTACT "dbrunner maintainers <maintainers@users.noreply.c-seed-d07c22dd.example>"
    CACHE STRING "Maintainer of the package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run one SQL statement of a batch job")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 2)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME dbrunner-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # dbrunner_<version>_<architecture>.deb: a native package has no revision.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from what the programs link, as dpkg-shlibdeps reads it; the
  # static build needs libc only. The server clients are loaded at run time,
  # and only when a DbName asks for them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libpq5, unixodbc, odbc-postgresql, libsqliteodbc")
  # After the summary line, the long description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "dbrunner runs one SQL statement, as a rule an UPDATE, for the batch jobs of
the KORVALDEN product. It reads the encrypted connection values from the
product's credential file and the statement from a statement file, puts the
job's parameters in place, connects, executes, commits, and exits with the
database status.

SQLite is built in. PostgreSQL (libpq5), ODBC (unixodbc) and Oracle (an
Oracle client) are loaded at run time when a job names them.
dbrunner-crypt writes and checks the credential file.")
  if(TARGET dbrunner-statements)
    string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION
           "\ndbrunner-statements shows and checks statement files before jobs run them.")
  endif()
endif()

# The package is refused rather than built without its man pages, or with a
# changelog that ends at another version.
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_check.cmake.in
               ${PROJECT_BINARY_DIR}/package_check.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/package_check.cmake)

include(CPack)
