# vlm_precompile_headers(): gives every C++ target of three sources or more a precompiled header of the
# heavy outside headers its sources reach: the standard library, and Boost.Regex, Qt Widgets and
# GoogleTest where the target links them, directly or through the libraries it links. Parsing these took
# most of each compile. Only outside headers go in, so an edit of our own never rebuilds a header.

set(VLM_PCH_MIN_SOURCES 3)

set(VLM_PCH_STANDARD
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
    <thread> <unordered_map> <utility> <vector>)
set(VLM_PCH_REGEX <boost/regex.hpp>)
set(VLM_PCH_QT
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox> <QLabel> <QLineEdit>
    <QPushButton> <QTabWidget> <QTextEdit> <QTreeWidget> <QVBoxLayout> <QWidget>)
set(VLM_PCH_GTEST <gtest/gtest.h>)

# GCC 12 gives its false -Warray-bounds and -Wstringop-overflow on std::string code inlined from a
# precompiled header, which it no longer takes for a system header's code. Where it does, the file is
# compiled without one (a file that starts to trip it goes here).
set(VLM_PCH_SKIPPED_SOURCES
    accounts/ServerChecks.cpp
    bench/mbox_broker.cpp
    connectors/imap/IMAPBrokerFilter.cpp
    connectors/tests/MAPIPropsTest.cpp
    engine/RegistryVariableKey.cpp
    engine/tests/ui/DebugNoteTest.cpp
    filters/tests/FilterCheckTest.cpp
    framework/tests/DebugOutputTest.cpp
    framework/tests/PlaceholdersTest.cpp
    framework/tests/TextBufferTest.cpp
    framework/ui/PropertySheet.cpp
    host/BrokerLogin.cpp
    host/RegisterCommand.cpp
    host/tests/MessageFilesTest.cpp
    iterators/CodePageChoice.cpp
    platform/win32/RegistryHive.cpp
    vortane/tests/EncodedWordsInteropTest.cpp
    vortane/tests/HeaderCharsetTest.cpp
    vortane/tests/QuotedPrintableTest.cpp)

# Every library TARGET links, through the link interfaces of the targets among them, into OUT.
function(vlm_link_closure target out)
    set(seen)
    set(pending ${target})
    while(NOT "${pending}" STREQUAL "")
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        # Imported targets are seen only where they were found: they count by name.
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND pending ${aliased})
        endif()
        set(properties INTERFACE_LINK_LIBRARIES)
        if(current STREQUAL target)
            list(APPEND properties LINK_LIBRARIES)
        endif()
        foreach(property IN LISTS properties)
            get_target_property(libraries ${current} ${property})
            if(NOT libraries)
                continue()
            endif()
            foreach(library IN LISTS libraries)
                # $<LINK_LIBRARY:WHOLE_ARCHIVE,name> and $<LINK_ONLY:name> name a target too.
                string(REGEX REPLACE "^\\$<(LINK_LIBRARY:[A-Z_]+,|LINK_ONLY:)(.+)>$" "\\2" library "${library}")
                list(APPEND pending ${library})
            endforeach()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(vlm_precompile_target target)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS VLM_PCH_MIN_SOURCES)
        return()
    endif()
    vlm_link_closure(${target} closure)
    set(headers ${VLM_PCH_STANDARD})
    if(Boost::regex IN_LIST closure)
        list(APPEND headers ${VLM_PCH_REGEX})
    endif()
    if(Qt6::Widgets IN_LIST closure)
        list(APPEND headers ${VLM_PCH_QT})
    endif()
    if(GTest::gtest IN_LIST closure)
        list(APPEND headers ${VLM_PCH_GTEST})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    get_target_property(directory ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} OUTPUT_VARIABLE path)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        if(relative IN_LIST VLM_PCH_SKIPPED_SOURCES)
            set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

function(vlm_precompile_headers)
    set(directories ${CMAKE_SOURCE_DIR})
    while(directories)
        list(POP_FRONT directories directory)
        get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${children})
        get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
                vlm_precompile_target(${target})
            endif()
        endforeach()
    endwhile()
endfunction()
