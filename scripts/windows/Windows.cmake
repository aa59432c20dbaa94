# The Windows (MinGW-w64) side of the build, included by the top CMakeLists.txt.
# Debian's framework package leaves out its bundled zlib, PNG, JPEG, FLAC and Ogg
# Vorbis code, so the module links the static libraries that
# scripts/windows/build-deps.sh cross-builds from Debian's sources.

pkg_check_modules(TAVRIN_WINDOWS_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
target_link_libraries(Tavrin PRIVATE PkgConfig::TAVRIN_WINDOWS_IMAGE_CODECS)

target_compile_definitions(Tavrin
    PUBLIC
        # FLAC's headers otherwise declare its functions as DLL imports.
        FLAC__NO_DLL)

# The framework's GUI and plug-in sources exceed the COFF object's section limit.
target_compile_options(Tavrin PUBLIC -Wa,-mbig-obj)
