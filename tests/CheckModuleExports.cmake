# Fails when the plug-in module exports a symbol of ours beyond its VST3 entry points.
#
# A host loads many plug-ins into one process; whatever a module exports can bind to, or be
# bound by, another module's symbol of the same name. So the module may export only:
#   - its entry points;
#   - what the framework, the SDK and the standard library export themselves (names in their
#     namespaces, and their typeinfo and vtables), provided no type of ours appears in it.
# The rule looks at every name that stands at global scope in the demangled symbol (a leading
# namespace, a class, a template argument) and fails the symbol when one of them is ours: our
# namespace, or a class, struct, enum, namespace or function our sources declare at global
# scope. So std::vector<int>::reserve passes, std::vector<EngineEvent>::reserve fails, and the
# standard library's own metaprogramming names (which a debug build exports in numbers) pass.
#
#   cmake -DNM=<nm> -DMODULE=<path to the .so> -DSOURCES=<source root> -P CheckModuleExports.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT NM OR NOT MODULE OR NOT SOURCES)
    message(FATAL_ERROR "Usage: cmake -DNM=<nm> -DMODULE=<module> -DSOURCES=<source root> -P CheckModuleExports.cmake")
endif()
if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "No module at ${MODULE}")
endif()

set(entry_points GetPluginFactory ModuleEntry ModuleExit)
# Symbols the linker itself defines in some configurations.
set(linker_symbols _init _fini _edata _end __bss_start)
# Our names: what our sources declare at global scope, at the start of a line (the project's
# format puts every such declaration there), and the project namespace.
set(our_names tq)
foreach(folder generator preview processor editor)
    file(GLOB files "${SOURCES}/${folder}/*.h" "${SOURCES}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" declarations
            REGEX "^((class|struct|enum class|enum|namespace) [A-Za-z_]|[A-Za-z_][A-Za-z0-9_:<>,*& ]* [*&]?[A-Za-z_][A-Za-z0-9_]* \\()")
        foreach(line IN LISTS declarations)
            if(line MATCHES "^(class|struct|enum class|enum|namespace) ([A-Za-z_][A-Za-z0-9_]*)")
                list(APPEND our_names "${CMAKE_MATCH_2}")
            elseif(line MATCHES "^[^(]* [*&]?([A-Za-z_][A-Za-z0-9_]*) \\(")
                list(APPEND our_names "${CMAKE_MATCH_1}")
            endif()
        endforeach()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES our_names)
foreach(required GeneratorEngine PreviewSynth HalvaneProcessor)
    if(NOT required IN_LIST our_names)
        message(FATAL_ERROR "The sources under ${SOURCES} do not declare ${required}: the list of our names is wrong")
    endif()
endforeach()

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
    set(ours FALSE)
    foreach(word IN LISTS words)
        if(word IN_LIST our_names)
            set(ours TRUE)
        endif()
    endforeach()
    if(ours)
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
