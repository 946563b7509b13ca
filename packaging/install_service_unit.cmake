# Run by `cmake --install`: installs the service unit naming the program and the defaults file
# where this install puts them, under the prefix of the install (--prefix, else the configured
# one). The unit as written names the package's /usr/bin and /etc/default.
# Set by the caller: WAKEMARK_UNIT_SOURCE, WAKEMARK_UNIT_STAGED (a file in the build folder), and
# WAKEMARK_UNIT_DIR, WAKEMARK_BIN_DIR, WAKEMARK_DEFAULTS_DIR, each absolute or under the prefix.
function(wakemark_full_path out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()
wakemark_full_path(unit_dir "${WAKEMARK_UNIT_DIR}")
wakemark_full_path(bin_dir "${WAKEMARK_BIN_DIR}")
wakemark_full_path(defaults_dir "${WAKEMARK_DEFAULTS_DIR}")
file(READ "${WAKEMARK_UNIT_SOURCE}" unit)
string(REPLACE "/usr/bin/wakemark" "${bin_dir}/wakemark" unit "${unit}")
string(REPLACE "/etc/default/wakemark" "${defaults_dir}/wakemark" unit "${unit}")
file(WRITE "${WAKEMARK_UNIT_STAGED}" "${unit}")
file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES "${WAKEMARK_UNIT_STAGED}")
