# Links the build's resource bundle BUNDLE into FOLDER (an executable's folder), unless the
# bundle already lies there.
get_filename_component(bundle_parent "${BUNDLE}" DIRECTORY)
get_filename_component(bundle_name "${BUNDLE}" NAME)
file(REAL_PATH "${bundle_parent}" bundle_parent)
file(REAL_PATH "${FOLDER}" folder)
if(bundle_parent STREQUAL folder)
  return()
endif()
file(REMOVE "${folder}/${bundle_name}")
file(CREATE_LINK "${BUNDLE}" "${folder}/${bundle_name}" SYMBOLIC)
