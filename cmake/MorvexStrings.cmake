# The string table: every res/strings/*.tsv holds lines "id<TAB>text" (UTF-8;
# \n, \t, \\ and \" are escapes; lines starting with # are comments). A small
# host program turns them into one sorted C++ table at build time.
add_executable(morvex_gen_strings ${CMAKE_SOURCE_DIR}/cmake/gen_strings.cpp)

function(morvex_generate_strings out)
  file(GLOB tsv CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/strings/*.tsv)
  set(gen ${CMAKE_BINARY_DIR}/generated/CvStringTable.cpp)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${gen}
    COMMAND morvex_gen_strings ${gen} ${tsv}
    DEPENDS morvex_gen_strings ${tsv}
    COMMENT "Generating the string table")
  set(${out} ${gen} PARENT_SCOPE)
endfunction()
