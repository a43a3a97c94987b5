# pavex_library(NAME SOURCES ... [USES ...] [PRIVATE_USES ...]): the static library pavex_NAME of one source folder.
function(pavex_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;PRIVATE_USES")
    add_library(pavex_${name} STATIC ${arg_SOURCES})
    target_include_directories(pavex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(pavex_${name} PUBLIC ${arg_USES} PRIVATE ${arg_PRIVATE_USES})
endfunction()
