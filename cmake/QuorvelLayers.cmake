# The rooms of the code and the one order they depend in. A folder's targets may link, and its
# files include, only itself and the folders listed after its name. The configure step checks
# the links (quorvel_check_layers) and the test layout.Includes checks the includes, so this
# table stays the truth.
set(QUORVEL_LAYERS
  "app: ui model playback preparation songcache library resources platform core"
  "ui: model playback songcache library platform core"
  "model: playback preparation songcache library platform core"
  "playback: engine songcache library platform core"
  "preparation: songcache library resources platform core"
  "engine: platform core"
  "songcache: library platform core"
  "library: platform core"
  "resources:"
  "platform: core"
  "core:"
)

# The room a source folder (relative to the project) belongs to, or "" outside the rooms.
function(quorvel_room_of relative_folder out)
  string(REGEX MATCH "^[a-z_]+" room "${relative_folder}")
  set(found "")
  foreach(layer IN LISTS QUORVEL_LAYERS)
    string(REGEX MATCH "^[a-z_]+" name "${layer}")
    if(name STREQUAL room)
      set(found "${room}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(quorvel_rooms_allowed room out)
  set(allowed "${room}")
  foreach(layer IN LISTS QUORVEL_LAYERS)
    if(layer MATCHES "^${room}:(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" below)
      if(below)
        string(REPLACE " " ";" below "${below}")
        list(APPEND allowed ${below})
      endif()
    endif()
  endforeach()
  set(${out} "${allowed}" PARENT_SCOPE)
endfunction()

function(quorvel_collect_targets directory out)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    quorvel_collect_targets("${child}" child_targets)
    list(APPEND targets ${child_targets})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a target of a room links a target of a room it may not use.
function(quorvel_check_layers)
  quorvel_collect_targets("${PROJECT_SOURCE_DIR}" targets)
  set(room_of_target "")
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${folder}")
    quorvel_room_of("${relative}" room)
    set(room_of_${target} "${room}")
  endforeach()
  foreach(target IN LISTS targets)
    set(room "${room_of_${target}}")
    if(NOT room)
      continue()
    endif()
    quorvel_rooms_allowed(${room} allowed)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      if(DEFINED room_of_${link} AND room_of_${link})
        if(NOT room_of_${link} IN_LIST allowed)
          message(FATAL_ERROR "${target} (${room}/) links ${link} (${room_of_${link}}/), "
                              "which ${room}/ may not use: see cmake/QuorvelLayers.cmake")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
