# Cross build for 32-bit Windows with Debian's MinGW-w64 (the posix thread model, which has
# std::thread and the timed mutexes). Programs built here run under wine, which ctest uses as
# the emulator, so the tests run unchanged.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(JHOST_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${JHOST_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${JHOST_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${JHOST_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${JHOST_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic instead of the x87 unit: x87 keeps intermediate results at 80 bits, so that
# for example (int)(10 * 0.7) gives 6 here and 7 on every 64-bit system. Every processor that
# runs a supported Windows has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

find_program(JHOST_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${JHOST_WINE})

# Test discovery asks each test program for its list. Doing that when ctest runs rather than
# right after linking keeps the build itself free of wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# One C++ runtime for the whole process. libjhost.dll, the plug-in DLLs and the programs pass
# std::string, shared_ptr and thrown JException* to one another. With libgcc and libstdc++
# linked statically, every DLL would carry its own unwinder (DWARF-2 on i686), and an exception
# thrown in one DLL would end the process instead of reaching the catch in another. So all of
# them share libstdc++-6.dll, libgcc_s_dw2-1.dll and libwinpthread-1.dll, which the build copies
# beside the programs (cmake/JHostWin32.cmake); nothing else outside the system is needed.
