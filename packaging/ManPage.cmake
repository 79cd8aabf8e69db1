# cmake -DPROGRAM=path -DNAME=name -DVERSION=v -DOUT=page.1.gz -P ManPage.cmake
# Writes the manual page of a program from its --help: a one-line summary as the name, the whole
# text (usage first) as the description.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status
  ERROR_QUIET)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
# Qt's parser names the program as it was started.
string(REPLACE "${PROGRAM}" "${NAME}" help "${help}")
set(summary_qvx-reader "澄页阅读器，阅读澄页书馆的图书")
set(summary_qvxtool "澄页阅读器的图书模型命令行工具")
set(summary_qvx-library "澄页书馆服务的替身，供测试和演示")
# Roff: a backslash is written \e, a line starting with . or ' is guarded by \&, and - is \-.
string(REPLACE "\\" "\\e" body "${help}")
string(REPLACE "-" "\\-" body "${body}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" body "${body}")

# SYNOPSIS: the usage forms of the help, each the program's name in bold and its arguments. A
# usage line holds one form after "用法:"/"Usage:"; a bare "usage:" heads indented forms, one a
# line until a blank one, with their descriptions (after three spaces or more) left out and a
# form's wrapped arguments (deeper lines beginning "[" or "-") joined to it. The lines are split
# as a CMake list, so the characters lists treat specially stand in as words meanwhile.
function(roff_args text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
string(REPLACE ";" "<semicolon>" safe "${help}")
string(REPLACE "[" "<open>" safe "${safe}")
string(REPLACE "]" "<close>" safe "${safe}")
string(REPLACE "\n" ";" lines "${safe}")
string(REPLACE "-" "\\-" bold "${NAME}")
set(synopsis "")
set(in_usage FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^(用法|[Uu]sage)(:|：) *(.*)$")
    string(STRIP "${CMAKE_MATCH_3}" rest)
    if(rest STREQUAL "")
      set(in_usage TRUE)
    else()
      string(REGEX REPLACE "^${NAME} *" "" rest "${rest}")
      roff_args("${rest}" args)
      string(APPEND synopsis "\\fB${bold}\\fR ${args}\n")
      set(in_usage FALSE)
    endif()
  elseif(in_usage AND line MATCHES "^ *$")
    set(in_usage FALSE)
  elseif(in_usage AND line MATCHES "^  ${NAME}( +(.*))?$")
    string(REGEX REPLACE "   .*$" "" form "${CMAKE_MATCH_2}")
    roff_args("${form}" args)
    string(APPEND synopsis "\\fB${bold}\\fR ${args}\n")
  elseif(in_usage AND NOT synopsis STREQUAL "" AND line MATCHES "^     +((<open>|-).*)$" AND
         NOT line MATCHES "^                    ") # deeper still: the column of descriptions
    string(STRIP "${line}" more)
    string(REGEX REPLACE "   .*$" "" more "${more}")
    roff_args("${more}" args)
    string(REGEX REPLACE "\n$" "" synopsis "${synopsis}")
    string(APPEND synopsis " ${args}\n")
  endif()
endforeach()
if(synopsis STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help names no usage")
endif()
string(REPLACE "<semicolon>" ";" synopsis "${synopsis}")
string(REPLACE "<open>" "[" synopsis "${synopsis}")
string(REPLACE "<close>" "]" synopsis "${synopsis}")
string(TOUPPER "${NAME}" title)
string(CONCAT page
  ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"澄页阅读器\"\n"
  ".SH NAME\n${NAME} \\- ${summary_${NAME}}\n"
  ".SH SYNOPSIS\n.nf\n${synopsis}.fi\n"
  ".SH DESCRIPTION\n"
  "The text below is what \\fB${NAME} \\-\\-help\\fR prints.\n"
  ".PP\n.nf\n${body}.fi\n")
get_filename_component(dir "${OUT}" DIRECTORY)
get_filename_component(base "${OUT}" NAME_WLE)
file(WRITE "${dir}/${base}" "${page}")
execute_process(COMMAND gzip -9nf "${dir}/${base}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()
