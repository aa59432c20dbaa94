# Included by engine/CMakeLists.txt after the sub-folders, so a variable they set with
# PARENT_SCOPE is visible here.
target_sources(Tavrin PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SoundFontEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sf2NoteDispatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sf2Overlay.cpp)

# The SFZ instrument sets TAVRIN_SFZ_INSTRUMENT when it implements engine/SfzBridge.h.
if(NOT TAVRIN_SFZ_INSTRUMENT)
    target_sources(Tavrin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SfzBridgeStub.cpp)
endif()
