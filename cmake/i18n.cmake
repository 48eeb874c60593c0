# Built-in message catalogues and the table of languages the locale matching recognises.
# Both are compiled into ovra_sdk as byte arrays, so the program needs no data files at run
# time: the catalogues gzip-compressed (decompressed on load), the language table as plain text.

set(OVRA_I18N_CATALOGUES de_DE en_US es_ES fr_FR it_IT ja_JP ko_KR pt_BR zh_Hans zh_Hant)
list(TRANSFORM OVRA_I18N_CATALOGUES PREPEND ${OVRA_ROOT}/resources/i18n/)
list(TRANSFORM OVRA_I18N_CATALOGUES APPEND .all.json)
set(OVRA_PLURAL_LANGUAGES ${OVRA_ROOT}/resources/data/cldr-plural-languages.txt)
set(OVRA_EMBED_SCRIPT ${OVRA_ROOT}/cmake/scripts/embed_files.cmake)
set(OVRA_I18N_GENERATED ${CMAKE_BINARY_DIR}/generated/sdk/i18n)

# Lists are handed to the script with "|" as separator: ";" would split the -D argument.
string(REPLACE ";" "|" OVRA_I18N_CATALOGUE_ARG "${OVRA_I18N_CATALOGUES}")

add_custom_command(
  OUTPUT ${OVRA_I18N_GENERATED}/embedded_catalogues.cpp
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${OVRA_I18N_GENERATED}/embedded_catalogues.cpp
          -DFUNCTION=EmbeddedCatalogues -DPREFIX=i18n/resources/ -DGZIP=ON
          "-DFILES=${OVRA_I18N_CATALOGUE_ARG}" -P ${OVRA_EMBED_SCRIPT}
  DEPENDS ${OVRA_I18N_CATALOGUES} ${OVRA_EMBED_SCRIPT}
  COMMENT "Embedding the message catalogues"
  VERBATIM)

add_custom_command(
  OUTPUT ${OVRA_I18N_GENERATED}/embedded_languages.cpp
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${OVRA_I18N_GENERATED}/embedded_languages.cpp
          -DFUNCTION=EmbeddedLanguageTable -DPREFIX=data/ -DGZIP=OFF
          -DFILES=${OVRA_PLURAL_LANGUAGES} -P ${OVRA_EMBED_SCRIPT}
  DEPENDS ${OVRA_PLURAL_LANGUAGES} ${OVRA_EMBED_SCRIPT}
  COMMENT "Embedding the language table"
  VERBATIM)

target_sources(ovra_sdk PRIVATE ${OVRA_I18N_GENERATED}/embedded_catalogues.cpp
                                 ${OVRA_I18N_GENERATED}/embedded_languages.cpp)
