# The Windows (MinGW-w64) side of the build, included by the top CMakeLists.txt.
# Debian's framework package leaves out its bundled zlib, PNG, JPEG, FLAC and Ogg
# Vorbis code, so every binary that compiles the framework links the static libraries
# that scripts/windows/build-deps.sh cross-builds from Debian's sources.

# Static archives only: MinGW's zlib package also has an import library for zlib1.dll,
# which no Windows system has.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
pkg_check_modules(TAVRIN_WINDOWS_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

# FLAC's headers otherwise declare its functions as DLL imports; the framework's GUI
# and plug-in sources exceed the COFF object's default section limit.
set(tavrin_windows_definitions FLAC__NO_DLL)
set(tavrin_windows_options -Wa,-mbig-obj)

# The shared-code library exists already; targets made later (the test host's library,
# which compiles the framework with the hosting settings) take the directory's settings.
target_compile_definitions(Tavrin PUBLIC ${tavrin_windows_definitions})
target_compile_options(Tavrin PUBLIC ${tavrin_windows_options})
target_link_libraries(Tavrin PRIVATE PkgConfig::TAVRIN_WINDOWS_IMAGE_CODECS)

add_compile_definitions(${tavrin_windows_definitions})
add_compile_options(${tavrin_windows_options})
link_libraries(PkgConfig::TAVRIN_WINDOWS_IMAGE_CODECS)
