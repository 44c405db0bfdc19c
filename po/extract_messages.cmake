# Extracts the messages of the three domains into <OUTPUT_DIR>/<domain>.pot:
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DXGETTEXT=... [-DVERSION=...]
#         [-DBUG_ADDRESS=...] -P extract_messages.cmake
# The sources are taken by folder, so files that come, go or change their
# names need no edit here.  A template whose messages did not change is left
# as it is (only its creation date would differ).

# domain, folders, then the marking functions used in them
set(domain_valdrune tool support)
set(keywords_valdrune _ N_ gettext tr_front)
set(domain_kob kob)
set(keywords_kob _ N_ tr_kob)
set(domain_tavrik disasm)
set(keywords_tavrik tr_disasm N_)

foreach(required SOURCE_DIR OUTPUT_DIR XGETTEXT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "extract_messages.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT DEFINED VERSION)
  set(VERSION "")
endif()
if(NOT DEFINED BUG_ADDRESS)
  set(BUG_ADDRESS "")
endif()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(domain valdrune kob tavrik)
  set(patterns)
  foreach(folder ${domain_${domain}})
    list(APPEND patterns ${folder}/*.cpp ${folder}/*.h)
  endforeach()
  list(TRANSFORM patterns PREPEND ${SOURCE_DIR}/)
  file(GLOB sources RELATIVE ${SOURCE_DIR} ${patterns})
  list(SORT sources)
  set(keyword_options --keyword)
  foreach(keyword ${keywords_${domain}})
    list(APPEND keyword_options --keyword=${keyword})
  endforeach()
  set(output ${OUTPUT_DIR}/${domain}.pot)
  set(fresh ${OUTPUT_DIR}/${domain}.pot.new)
  execute_process(
    COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 ${keyword_options}
            --add-comments=TRANSLATORS: --add-location=file --sort-output
            --package-name=vistrak --package-version=${VERSION}
            --msgid-bugs-address=${BUG_ADDRESS}
            "--copyright-holder=The vistrak developers"
            --default-domain=${domain} --output=${fresh} ${sources}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "xgettext failed for the domain ${domain}")
  endif()
  set(changed TRUE)
  if(EXISTS ${output})
    file(READ ${output} old_text)
    file(READ ${fresh} new_text)
    string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "" old_text "${old_text}")
    string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "" new_text "${new_text}")
    if(old_text STREQUAL new_text)
      set(changed FALSE)
    endif()
  endif()
  if(changed)
    file(RENAME ${fresh} ${output})
    message(STATUS "Wrote ${output}")
  else()
    file(REMOVE ${fresh})
  endif()
endforeach()
