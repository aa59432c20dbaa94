# Engine tests: SoundFontEngine, the SF2 overlay and note dispatch.
tavrin_add_test(engine_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/EngineTestKit.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SoundFontEngineTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Sf2OverlayTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Sf2NoteDispatchTests.cpp)

# Worker threads against the audio thread (also run under ThreadSanitizer).
tavrin_add_test(engine_thread_tests THREADS
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/EngineTestKit.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SoundFontEngineThreadTests.cpp)

# Replaces the global allocator to count allocations, so it is a binary of its own. Not in
# sanitizer builds: their runtimes bring their own operator new, which shared libraries
# would keep calling while this binary's operator delete frees (a false mismatch).
if(NOT TAVRIN_SANITIZERS)
    tavrin_add_test(engine_allocation_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/EngineTestKit.cpp
            ${CMAKE_CURRENT_LIST_DIR}/RenderAllocationTests.cpp
        LIBRARIES
            tavrin_allocation_counter)
endif()
