# Lays the delivered Client.mdb from the schema, only when none is there:
# a rebuild never touches a database that already holds records.
#   cmake -DSCHEMA=<Client.schema.sql> -DDATABASE=<bin>/Client.mdb -P MakeClientDb.cmake
if(EXISTS "${DATABASE}")
  return()
endif()

find_program(SQLITE3_TOOL sqlite3)
if(NOT SQLITE3_TOOL)
  message(FATAL_ERROR "sqlite3 command-line tool not found (scripts/install-deps.sh installs it)")
endif()

# Build into a temporary file and rename it into place, so an interrupted
# build never leaves a half-made database behind.
get_filename_component(dir "${DATABASE}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
set(partial "${DATABASE}.partial")
file(REMOVE "${partial}")
execute_process(
  COMMAND "${SQLITE3_TOOL}" -bail "${partial}"
  INPUT_FILE "${SCHEMA}"
  RESULT_VARIABLE result
  ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "Could not lay ${DATABASE} from ${SCHEMA}: ${error}")
endif()
file(RENAME "${partial}" "${DATABASE}")
message(STATUS "Laid the empty database ${DATABASE}")
