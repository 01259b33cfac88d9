# cmake -DSRC=... -DDST=... -P copy_if_missing.cmake: a file the user may have edited stays.
if(NOT EXISTS "${DST}")
  file(COPY_FILE "${SRC}" "${DST}")
endif()
