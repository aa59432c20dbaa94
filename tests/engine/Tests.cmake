# Engine tests: SoundFontEngine, the SF2 overlay and note dispatch.
tavrin_add_test(engine_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/EngineTestKit.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SoundFontEngineTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Sf2OverlayTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Sf2NoteDispatchTests.cpp)
