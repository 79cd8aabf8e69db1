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
string(TOUPPER "${NAME}" title)
string(CONCAT page
  ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"澄页阅读器\"\n"
  ".SH NAME\n${NAME} \\- ${summary_${NAME}}\n"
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
