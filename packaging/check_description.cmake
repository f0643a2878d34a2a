# Holds the manual page's first paragraph of DESCRIPTION equal to packaging/description.txt, the
# product's one-paragraph description (the Debian package and the AppStream metadata are made from
# that file at build time; the manual page stays a source a person reads, so it is checked here).
# Whitespace and line breaks do not count; roff's \- reads as -. Fails naming both texts.
#   cmake -DSOURCE_DIR=<source tree> -P packaging/check_description.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE_DIR}/packaging/description.txt description)
file(READ ${SOURCE_DIR}/packaging/quillet.1 manpage)

string(REGEX MATCH "\n\\.SH DESCRIPTION\n([^\n]|\n[^.])*\n\\." paragraph "${manpage}")
if(NOT paragraph)
  message(FATAL_ERROR "packaging/quillet.1: no DESCRIPTION section with a paragraph of plain text")
endif()
string(REGEX REPLACE "^\n\\.SH DESCRIPTION\n" "" paragraph "${paragraph}")
string(REGEX REPLACE "\n\\.$" "" paragraph "${paragraph}")
string(REPLACE "\\-" "-" paragraph "${paragraph}")

function(normalized text out)
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
normalized("${description}" want)
normalized("${paragraph}" have)

if(NOT want STREQUAL have)
  message(FATAL_ERROR "The manual page's first paragraph differs from packaging/description.txt; "
                      "copy the description over it (lines starting with '.' or a quote are roff "
                      "requests: reflow them).\n"
                      "  description.txt: ${want}\n  quillet.1:       ${have}")
endif()
string(REGEX MATCH "(^|\n)['.]" request "${description}")
if(request)
  message(FATAL_ERROR "packaging/description.txt: a line starts with '.' or a quote, which the "
                      "manual page would read as a roff request; reflow it")
endif()
message(STATUS "The manual page's first paragraph is packaging/description.txt")
