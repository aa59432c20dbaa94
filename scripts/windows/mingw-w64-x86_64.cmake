# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers (POSIX thread
# model, which std::thread and std::mutex need). libgcc and libstdc++ are linked
# statically so that the module and the test programs import only Windows DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVRIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${TAVRIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${TAVRIN_MINGW_TRIPLET}-windres)
set(CMAKE_AR           /usr/bin/${TAVRIN_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${TAVRIN_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries cross-built for the module live in TAVRIN_WINDOWS_PREFIX (passed on the
# command line or through the environment); the system's MinGW tree holds zlib.
if(NOT TAVRIN_WINDOWS_PREFIX AND DEFINED ENV{TAVRIN_WINDOWS_PREFIX})
    set(TAVRIN_WINDOWS_PREFIX "$ENV{TAVRIN_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again, in the same process.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRIN_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIN_MINGW_TRIPLET} ${TAVRIN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries, and prefers their static forms.
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "")
set(PKG_CONFIG_ARGN --static CACHE STRING "")
if(TAVRIN_WINDOWS_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${TAVRIN_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${TAVRIN_MINGW_TRIPLET}/lib/pkgconfig")
else()
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/${TAVRIN_MINGW_TRIPLET}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Programs the build runs (test discovery, CTest) start under Wine, in a 64-bit prefix
# of the build's own.
set(TAVRIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the Windows programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${TAVRIN_WINEPREFIX}")
