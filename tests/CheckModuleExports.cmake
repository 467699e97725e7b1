# Fails when the plug-in module exports a symbol of ours beyond its VST3 entry points.
#
# A host loads many plug-ins into one process; whatever a module exports can bind to, or be
# bound by, another module's symbol of the same name. So the module may export only:
#   - its entry points;
#   - what the framework, the SDK and the standard library export themselves (names in their
#     namespaces, and their typeinfo and vtables), provided no type of ours appears in it.
# The rule looks at every name that stands at global scope in the demangled symbol (a leading
# namespace, a class, a template argument): each must be one of those namespaces or a word of
# the language. So std::vector<int>::reserve passes, std::vector<EngineEvent>::reserve fails.
#
#   cmake -DNM=<nm> -DMODULE=<path to the .so> -P CheckModuleExports.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT NM OR NOT MODULE)
    message(FATAL_ERROR "Usage: cmake -DNM=<nm> -DMODULE=<module> -P CheckModuleExports.cmake")
endif()
if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "No module at ${MODULE}")
endif()

set(entry_points GetPluginFactory ModuleEntry ModuleExit)
# Symbols the linker itself defines in some configurations.
set(linker_symbols _init _fini _edata _end __bss_start)
set(foreign_namespaces juce Steinberg VST3 std __gnu_cxx __cxxabiv1)
# Words the demangler writes around names, and the built-in types.
set(language_words
    typeinfo name for vtable VTT construction in guard variable virtual non thunk to covariant return
    reference temporary TLS init wrapper function hidden alias transaction clone lambda unnamed
    anonymous namespace operator new delete const volatile unsigned signed char short int long float
    double bool void wchar_t char8_t char16_t char32_t __int128 auto decltype noexcept abi cxx11
    nullptr_t nullptr true false sizeof alignof)

execute_process(COMMAND "${NM}" -D --defined-only -C "${MODULE}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE nm_result
    ERROR_VARIABLE nm_errors)
if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${MODULE}: ${nm_errors}")
endif()

# CMake lists split at semicolons, which a demangled name never holds; brackets would confuse
# list handling, so they are swapped for placeholders while the lines are split.
string(REPLACE "[" "<LSQ>" listing "${listing}")
string(REPLACE "]" "<RSQ>" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(found_entry_points "")
set(offending "")
set(count 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    string(REPLACE "<LSQ>" "[" symbol "${symbol}")
    string(REPLACE "<RSQ>" "]" symbol "${symbol}")
    math(EXPR count "${count} + 1")

    if(symbol IN_LIST entry_points)
        list(APPEND found_entry_points "${symbol}")
        continue()
    endif()
    if(symbol IN_LIST linker_symbols)
        continue()
    endif()

    # Drop what stands after a scope operator (members, destructors, nested names) and numeric literals;
    # what remains are the names at global scope.
    string(REGEX REPLACE "::~?[A-Za-z_][A-Za-z0-9_]*" "" top "${symbol}")
    string(REGEX REPLACE "[0-9][A-Za-z0-9_]*" "" top "${top}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${top}")
    set(foreign FALSE)
    set(ours FALSE)
    foreach(word IN LISTS words)
        if(word IN_LIST foreign_namespaces)
            set(foreign TRUE)
        elseif(NOT word IN_LIST language_words)
            set(ours TRUE)
        endif()
    endforeach()
    if(ours OR NOT foreign)
        list(APPEND offending "${symbol}")
    endif()
endforeach()

set(problems "")
foreach(entry IN LISTS entry_points)
    if(NOT entry IN_LIST found_entry_points)
        string(APPEND problems "The module does not export its entry point ${entry}.\n")
    endif()
endforeach()
list(LENGTH offending offending_count)
if(offending_count GREATER 0)
    string(APPEND problems "The module exports ${offending_count} symbols of ours:\n")
    foreach(symbol IN LISTS offending)
        string(APPEND problems "    ${symbol}\n")
    endforeach()
endif()
if(problems)
    message(FATAL_ERROR "${MODULE}\n${problems}")
endif()
message(STATUS "${count} exported symbols, none of ours beyond the entry points")
