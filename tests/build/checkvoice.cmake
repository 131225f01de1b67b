# Fails when a comment of the project speaks of another program instead of giving the reason
# in this program's own terms. Run with -DROOT=<source dir>.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp
  ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
set(phrases "original (program|engine|clock|file|format|designer|window|code)"
  "old (designer|program|engine|version)" "has always (shown|looked|been)"
  "have always (shown|looked|been)" "used to be (stored|shown|kept)" "as it always did"
  "previous program" "the old one did")
set(found "")
foreach(f IN LISTS sources)
  file(STRINGS ${ROOT}/${f} lines REGEX "//")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "//.*" comment "${line}")
    string(TOLOWER "${comment}" comment)
    foreach(p IN LISTS phrases)
      if(comment MATCHES "${p}")
        list(APPEND found "${f}: ${comment}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "comments speaking of another program:\n  ${text}")
endif()
