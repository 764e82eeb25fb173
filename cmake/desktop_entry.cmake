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
  # The file's own escape: every backslash of the value is written twice.
  string(REPLACE "\\" "\\\\" program "${program}")
  set(CRAGMOOR_DESKTOP_EXEC "\"${program}\" %u")
  # Path and Icon are plain texts: only the file's own escape.
  string(REPLACE "\\" "\\\\" CRAGMOOR_DESKTOP_DIR "${run_dir}")
  configure_file("${src}" "${dst}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cragmoor_desktop_entry("${SRC}" "${DST}" "${RUN_DIR}")
endif()
