# Writes the desktop entry DST from the template SRC for the run folder
# RUN_DIR. The program's path is quoted on the Exec line, with the
# characters that quoting reserves escaped, and every '%' doubled, so that a
# folder with blanks, quotes or '%' in its name still names the program.
# Used by the build (include) and by the tests (cmake -P).
function(cragmoor_desktop_entry src dst run_dir)
  # Inside the quotes: backslash, double quote, backquote and dollar.
  set(program "${run_dir}/cragmoor")
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "\"" "\\\"" program "${program}")
  string(REPLACE "`" "\\`" program "${program}")
  string(REPLACE "$" "\\$" program "${program}")
  # Field codes start with '%': a literal one is written twice.
  string(REPLACE "%" "%%" program "${program}")
  # The file's own escapes: every backslash of the value written twice, and
  # newline, tab and carriage return as \n, \t and \r, so that no folder name
  # ends the line (and starts a key of its own).
  cragmoor_desktop_escape(program "${program}")
  set(CRAGMOOR_DESKTOP_EXEC "\"${program}\" %u")
  # Path and Icon are plain texts: only the file's own escapes.
  cragmoor_desktop_escape(CRAGMOOR_DESKTOP_DIR "${run_dir}")
  # Written with file(WRITE), which takes the path as it is (configure_file
  # would read a backslash in it as a separator).
  file(READ "${src}" template)
  string(CONFIGURE "${template}" entry @ONLY)
  file(WRITE "${dst}" "${entry}")
endfunction()

function(cragmoor_desktop_escape out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cragmoor_desktop_entry("${SRC}" "${DST}" "${RUN_DIR}")
endif()
