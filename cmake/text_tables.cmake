# Character tables compiled into ovra_sdk, so that the XML check decodes declared encodings and
# tables measure text without the C library's iconv or utf8proc at run time, and every build made
# on one machine (the Linux build and the Windows cross-build alike) decides identically.
#
# cmake/generators/text_tables.cpp is compiled for and run on the build host, also when
# cross-compiling (OVRA_HOST_CXX then names the host's C++ compiler). It asks the host's iconv
# for each encoding below, utf8proc for widths and case mappings, and the Unicode data file
# EastAsianWidth.txt (Debian's unicode-data) for ambiguous widths. The results are embedded
# gzip-compressed as the message catalogues are, and decompressed only when first needed.

# WHATWG encoding name = glibc iconv name. Where WHATWG's decoder is a superset of a legacy
# encoding the matching superset is named: gbk decodes with the gb18030 table, shift_jis as
# Windows code page 932, euc-kr as 949, big5 with the HKSCS extensions.
set(OVRA_SINGLE_BYTE_ENCODINGS
    ibm866=IBM866 iso-8859-2=ISO-8859-2 iso-8859-3=ISO-8859-3 iso-8859-4=ISO-8859-4
    iso-8859-5=ISO-8859-5 iso-8859-6=ISO-8859-6 iso-8859-7=ISO-8859-7 iso-8859-8=ISO-8859-8
    iso-8859-8-i=ISO-8859-8 iso-8859-10=ISO-8859-10 iso-8859-13=ISO-8859-13 iso-8859-14=ISO-8859-14
    iso-8859-15=ISO-8859-15 iso-8859-16=ISO-8859-16 koi8-r=KOI8-R koi8-u=KOI8-U macintosh=MACINTOSH
    windows-874=CP874 windows-1250=CP1250 windows-1251=CP1251 windows-1252=CP1252
    windows-1253=CP1253 windows-1254=CP1254 windows-1255=CP1255 windows-1256=CP1256
    windows-1257=CP1257 windows-1258=CP1258 x-mac-cyrillic=MAC-CYRILLIC)
set(OVRA_MULTI_BYTE_ENCODINGS
    gb18030=GB18030 big5=BIG5-HKSCS euc-jp=EUC-JP shift_jis=CP932 euc-kr=CP949)

set(OVRA_TEXT_TABLES_DIR ${CMAKE_BINARY_DIR}/generated/text_tables)
set(OVRA_TEXT_TABLES_GENERATOR_SOURCE ${OVRA_ROOT}/cmake/generators/text_tables.cpp)
set(OVRA_TEXT_TABLES_GENERATOR ${OVRA_TEXT_TABLES_DIR}/text_tables${CMAKE_HOST_EXECUTABLE_SUFFIX})
set(OVRA_EAST_ASIAN_WIDTH_TXT /usr/share/unicode/EastAsianWidth.txt CACHE FILEPATH
    "Unicode EastAsianWidth.txt of the build host (Debian package unicode-data)")
if(CMAKE_CROSSCOMPILING)
  find_program(OVRA_HOST_CXX NAMES c++ g++ REQUIRED)
else()
  set(OVRA_HOST_CXX ${CMAKE_CXX_COMPILER})
endif()
if(NOT EXISTS ${OVRA_EAST_ASIAN_WIDTH_TXT})
  message(FATAL_ERROR "${OVRA_EAST_ASIAN_WIDTH_TXT} not found: install Debian's unicode-data (scripts/install-deps)")
endif()

set(ovra_table_args "")
set(ovra_table_files "")
foreach(entry IN LISTS OVRA_SINGLE_BYTE_ENCODINGS)
  string(REGEX MATCH "^[^=]+" name "${entry}")
  list(APPEND ovra_table_args single:${entry})
  list(APPEND ovra_table_files ${OVRA_TEXT_TABLES_DIR}/encoding-${name}.bin)
endforeach()
foreach(entry IN LISTS OVRA_MULTI_BYTE_ENCODINGS)
  string(REGEX MATCH "^[^=]+" name "${entry}")
  list(APPEND ovra_table_args multi:${entry})
  list(APPEND ovra_table_files ${OVRA_TEXT_TABLES_DIR}/encoding-${name}.bin)
endforeach()
list(APPEND ovra_table_args iso-2022-jp)
list(APPEND ovra_table_files ${OVRA_TEXT_TABLES_DIR}/encoding-iso-2022-jp.bin
     ${OVRA_TEXT_TABLES_DIR}/unicode-width.bin ${OVRA_TEXT_TABLES_DIR}/unicode-case.bin)
string(REPLACE ";" "|" ovra_table_files_arg "${ovra_table_files}")

add_custom_command(
  OUTPUT ${OVRA_TEXT_TABLES_DIR}/embedded_text_tables.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OVRA_TEXT_TABLES_DIR}
  COMMAND ${OVRA_HOST_CXX} -std=c++20 -O2 -o ${OVRA_TEXT_TABLES_GENERATOR} ${OVRA_TEXT_TABLES_GENERATOR_SOURCE} -lutf8proc
  COMMAND ${OVRA_TEXT_TABLES_GENERATOR} ${OVRA_TEXT_TABLES_DIR} ${OVRA_EAST_ASIAN_WIDTH_TXT} ${ovra_table_args}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${OVRA_TEXT_TABLES_DIR}/embedded_text_tables.cpp
          -DFUNCTION=EmbeddedTextTables -DPREFIX= -DGZIP=ON -DHEADER=base/embedded.h -DNAMESPACE=base
          "-DFILES=${ovra_table_files_arg}" -P ${OVRA_ROOT}/cmake/scripts/embed_files.cmake
  DEPENDS ${OVRA_TEXT_TABLES_GENERATOR_SOURCE} ${OVRA_EAST_ASIAN_WIDTH_TXT}
          ${OVRA_ROOT}/cmake/scripts/embed_files.cmake ${OVRA_ROOT}/cmake/text_tables.cmake
  COMMENT "Generating and embedding the character tables"
  VERBATIM)
target_sources(ovra_sdk PRIVATE ${OVRA_TEXT_TABLES_DIR}/embedded_text_tables.cpp)
