# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads: Qt
# and the client use std::thread and std::mutex). Used for Qt itself
# (scripts/windows-sdk) and for the client (scripts/windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ROZ_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ROZ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROZ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ROZ_MINGW_TRIPLE}-windres)

# Libraries and headers only from the MinGW tree and the cross-built Qt;
# programs (moc, rcc, uic) from the build machine. Packages are searched in
# both: the cross Qt's configuration finds its host tools through QT_HOST_PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${ROZ_MINGW_TRIPLE})
if(DEFINED ENV{ROZ_QT_MINGW})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{ROZ_QT_MINGW})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Which DLLs an executable needs is read from its import table by objdump.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_OBJDUMP ${ROZ_MINGW_TRIPLE}-objdump)
