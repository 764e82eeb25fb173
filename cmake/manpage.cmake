# Writes a man page from a program's --help text.
# cmake -DPROGRAM=path -DNAME=cragmoor -DSUMMARY="..." -DVERSION=x.y.z -DOUT=file.6 -P manpage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result
                ERROR_QUIET)
if(NOT help)
  message(FATAL_ERROR "${PROGRAM} --help printed nothing (${result})")
endif()
# The folders in use depend on where it runs: the FILES section tells them.
string(REGEX REPLACE "\n(Run folder|Game data): [^\n]*" "" help "${help}")
string(REGEX REPLACE "\n\n+$" "\n" help "${help}")
# roff: a backslash is \e, a line may not start with a dot or a quote.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TIMESTAMP today "%Y-%m-%d" UTC)
string(TOUPPER ${NAME} upper)
file(WRITE ${OUT}
".TH ${upper} 6 \"${today}\" \"${NAME} ${VERSION}\" \"Games\"\n"
".SH NAME\n${NAME} \\- ${SUMMARY}\n"
".SH DESCRIPTION\nWhat \\fB${NAME} \\-\\-help\\fR prints:\n"
".PP\n.nf\n${help}.fi\n"
".SH FILES\n${FILES}\n")
