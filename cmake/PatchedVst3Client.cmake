# The framework's VST3 wrapper trusts the private-data size at the end of a host state:
# a damaged or hostile project makes it read before its buffer. The framework stays the
# system's; only the plug-in client module is copied into the build tree, its wrapper
# patched, and the VST3 target compiles that copy instead of the original.
#
# Included by the top CMakeLists.txt after find_package(JUCE). Configuring fails when the
# patch no longer applies (another framework version): the patch then needs a look.

set(tavrin_client_source "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(tavrin_client_copy "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client")
set(tavrin_wrapper_patch "${CMAKE_CURRENT_LIST_DIR}/juce-vst3-private-data.patch")
set(tavrin_wrapper "VST3/juce_VST3_Wrapper.cpp")

find_program(TAVRIN_PATCH_EXECUTABLE patch REQUIRED)

# Unchanged files keep their time stamps, so a new configure rebuilds nothing.
file(COPY "${tavrin_client_source}" DESTINATION "${CMAKE_BINARY_DIR}/patched-juce"
     PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)

# The framework's file has CRLF line ends; the patch is made against LF ones.
set(tavrin_staging "${CMAKE_BINARY_DIR}/patched-juce/staging")
file(MAKE_DIRECTORY "${tavrin_staging}")
file(READ "${tavrin_client_source}/${tavrin_wrapper}" tavrin_wrapper_text)
string(REPLACE "\r\n" "\n" tavrin_wrapper_text "${tavrin_wrapper_text}")
file(WRITE "${tavrin_staging}/original.cpp" "${tavrin_wrapper_text}")
file(REMOVE "${tavrin_staging}/patched.cpp")

execute_process(
    COMMAND "${TAVRIN_PATCH_EXECUTABLE}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
            --output=patched.cpp --input=${tavrin_wrapper_patch} original.cpp
    WORKING_DIRECTORY "${tavrin_staging}"
    RESULT_VARIABLE tavrin_patch_result
    OUTPUT_VARIABLE tavrin_patch_output
    ERROR_VARIABLE tavrin_patch_output)

if(NOT tavrin_patch_result EQUAL 0)
    message(FATAL_ERROR "The framework's VST3 wrapper (${tavrin_client_source}/${tavrin_wrapper}) "
                        "no longer takes ${tavrin_wrapper_patch}:\n${tavrin_patch_output}")
endif()

configure_file("${tavrin_staging}/patched.cpp" "${tavrin_client_copy}/${tavrin_wrapper}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${tavrin_wrapper_patch}" "${tavrin_client_source}/${tavrin_wrapper}")

# The VST3 client target lists the module's sources; its VST3 one includes the wrapper.
set(tavrin_client_vst3_cpp "juce_audio_plugin_client_VST3.cpp")
get_target_property(tavrin_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND tavrin_client_sources "${tavrin_client_source}/${tavrin_client_vst3_cpp}" tavrin_vst3_index)

if(tavrin_vst3_index EQUAL -1)
    message(FATAL_ERROR "The framework's VST3 client target no longer lists "
                        "${tavrin_client_source}/${tavrin_client_vst3_cpp}; the patched copy would not be used.")
endif()

list(REMOVE_AT tavrin_client_sources ${tavrin_vst3_index})
list(INSERT tavrin_client_sources ${tavrin_vst3_index} "${tavrin_client_copy}/${tavrin_client_vst3_cpp}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${tavrin_client_sources}")
