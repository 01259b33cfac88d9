# SQLite for the Windows build: sqlite3.dll, its import library and its header,
# cross-built by scripts/windows-sqlite from Debian's own sqlite3 source, as the
# same imported target find_package(SQLite3) gives on Linux, so that
# target_link_libraries(x PRIVATE SQLite::SQLite3) reads alike on both.
set(_roz_sqlite_default "$ENV{ROZ_SQLITE_MINGW}")
if(NOT _roz_sqlite_default)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_roz_sqlite_default "$ENV{XDG_CACHE_HOME}/rozuzerodavazavo/sqlite-mingw")
  else()
    set(_roz_sqlite_default "$ENV{HOME}/.cache/rozuzerodavazavo/sqlite-mingw")
  endif()
endif()
set(ROZ_SQLITE_DIR "${_roz_sqlite_default}" CACHE PATH
    "Folder with sqlite3.dll, libsqlite3.dll.a, include/sqlite3.h and copyright.txt for Windows (scripts/windows-sqlite)")

set(_roz_sqlite_missing "")
foreach(file sqlite3.dll libsqlite3.dll.a include/sqlite3.h copyright.txt)
  if(NOT EXISTS "${ROZ_SQLITE_DIR}/${file}")
    list(APPEND _roz_sqlite_missing ${file})
  endif()
endforeach()
if(_roz_sqlite_missing)
  list(JOIN _roz_sqlite_missing ", " _roz_sqlite_missing)
  message(FATAL_ERROR "SQLite for Windows: ${_roz_sqlite_missing} missing in ROZ_SQLITE_DIR "
                      "'${ROZ_SQLITE_DIR}'. Build it with scripts/windows-sqlite and pass its folder as "
                      "-DROZ_SQLITE_DIR=... (scripts/windows does both).")
endif()

if(NOT TARGET SQLite::SQLite3)
  add_library(SQLite::SQLite3 SHARED IMPORTED)
  # Its own include folder holds sqlite3.h alone: the host's /usr/include is never searched.
  set_target_properties(SQLite::SQLite3 PROPERTIES
    IMPORTED_LOCATION "${ROZ_SQLITE_DIR}/sqlite3.dll"
    IMPORTED_IMPLIB "${ROZ_SQLITE_DIR}/libsqlite3.dll.a"
    INTERFACE_INCLUDE_DIRECTORIES "${ROZ_SQLITE_DIR}/include")
endif()
