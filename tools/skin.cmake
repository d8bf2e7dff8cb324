# The editor's skin bitmaps, drawn at build time by tools/make_skin.py (a host
# tool: it also runs unchanged inside a cross build).
#
# include() it from any CMakeLists. It defines the target kv_skin, which writes
#   ${CMAKE_BINARY_DIR}/skin/1/NNN.bmp   the skin at its natural size
#   ${CMAKE_BINARY_DIR}/skin/2/NNN.bmp   the same skin drawn at twice the size
# and sets in the including scope:
#   KV_SKIN_DIR       ${CMAKE_BINARY_DIR}/skin
#   KV_SKIN_FILES_1   full paths of the scale-1 bitmaps
#   KV_SKIN_FILES_2   full paths of the scale-2 bitmaps
# Depend on kv_skin (add_dependencies) or list the files as sources/DEPENDS.

set(KV_SKIN_DIR ${CMAKE_BINARY_DIR}/skin)
set(KV_SKIN_NUMBERS 201 202 203 204 205 206 208 209 213 236)
set(KV_SKIN_FILES_1)
set(KV_SKIN_FILES_2)
foreach(n ${KV_SKIN_NUMBERS})
  list(APPEND KV_SKIN_FILES_1 ${KV_SKIN_DIR}/1/${n}.bmp)
  list(APPEND KV_SKIN_FILES_2 ${KV_SKIN_DIR}/2/${n}.bmp)
endforeach()

if(NOT TARGET kv_skin)
  # Debian's interpreter: it is the one with python3-pil (another python on
  # PATH may lack it).
  find_program(KV_SKIN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KV_SKIN_PYTHON)
    find_program(KV_SKIN_PYTHON NAMES python3 REQUIRED)
  endif()
  set(KV_SKIN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_skin.py)
  add_custom_command(
    OUTPUT ${KV_SKIN_FILES_1}
    COMMAND ${KV_SKIN_PYTHON} ${KV_SKIN_SCRIPT} --scale 1 --out ${KV_SKIN_DIR}/1
    DEPENDS ${KV_SKIN_SCRIPT}
    COMMENT "Drawing the editor skin (scale 1)"
    VERBATIM)
  add_custom_command(
    OUTPUT ${KV_SKIN_FILES_2}
    COMMAND ${KV_SKIN_PYTHON} ${KV_SKIN_SCRIPT} --scale 2 --out ${KV_SKIN_DIR}/2
    DEPENDS ${KV_SKIN_SCRIPT}
    COMMENT "Drawing the editor skin (scale 2)"
    VERBATIM)
  add_custom_target(kv_skin ALL DEPENDS ${KV_SKIN_FILES_1} ${KV_SKIN_FILES_2})
endif()
