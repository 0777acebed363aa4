# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads), the programs
# linked statically so that they need no compiler DLLs beside them. Test programs run
# under wine (CMAKE_CROSSCOMPILING_EMULATOR), which CTest puts before each command.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TANKORA_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TANKORA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TANKORA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TANKORA_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TANKORA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 package puts its loader in /usr/lib/wine; the wine package adds a
# wrapper on the PATH.
find_program(TANKORA_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/bin NO_DEFAULT_PATH)
if(NOT TANKORA_WINE)
  find_program(TANKORA_WINE NAMES wine64 wine)
endif()
if(TANKORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TANKORA_WINE})
endif()
