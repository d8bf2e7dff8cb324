# `cmake --install` for a Linux user: the LV2 bundle into <prefix>/lib/lv2
# (lv2/CMakeLists.txt), and kvdxi with the module it loads from its own folder
# into <prefix>/lib/korvane-dxi, reached through <prefix>/bin/kvdxi. The man
# page comes with the help build.
if(WIN32 OR NOT TARGET kvdxi OR NOT TARGET KVDXi)
  return()
endif()
set(kv_program_dir lib/korvane-dxi)
# The module finds the proxy library beside itself.
set_target_properties(KVDXi PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS kvdxi RUNTIME DESTINATION ${kv_program_dir})
install(TARGETS KVDXi BKDXPX1 LIBRARY DESTINATION ${kv_program_dir} RUNTIME DESTINATION ${kv_program_dir})
install(FILES ${CMAKE_SOURCE_DIR}/host/demo/demo.mid DESTINATION ${kv_program_dir})
# kvdxi looks for the module beside its resolved path, so a link in bin works.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${kv_program_dir}/kvdxi \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kvdxi\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kvdxi -> ../${kv_program_dir}/kvdxi\")")
