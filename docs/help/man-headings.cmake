# Puts the top-level headings of a man page in capitals, as man pages have
# them (.SH "Synopsis" becomes .SH "SYNOPSIS"); the manual keeps its own case.
#   cmake -DFILE=kvdxi.1 -P man-headings.cmake
file(READ ${FILE} page)
string(REGEX MATCHALL "\n\\.SH \"[^\"\n]*\"" headings "${page}")
foreach(heading IN LISTS headings)
  string(TOUPPER "${heading}" upper)
  string(REPLACE "${heading}" "${upper}" page "${page}")
endforeach()
file(WRITE ${FILE} "${page}")
