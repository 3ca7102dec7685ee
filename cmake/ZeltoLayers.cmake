# zelto_check_layers(DIR...): the folders are layers, each allowed to link
# only the folders listed before it (and its own libraries). Every target a
# folder defines is looked at, with its public and private links; a link to a
# library of a later folder stops the configuration with a sentence naming
# both. Aliases (zelto::NAME) are followed to the library they name.
function(zelto_check_layers)
  set(index 0)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      set(layer_of_${target} ${index})
      set(folder_of_${target} ${dir})
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()

  set(index 0)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      foreach(link IN LISTS links interface)
        if(NOT TARGET "${link}")
          continue()
        endif()
        get_target_property(real "${link}" ALIASED_TARGET)
        if(NOT real)
          set(real "${link}")
        endif()
        if(DEFINED layer_of_${real} AND layer_of_${real} GREATER index)
          message(FATAL_ERROR
            "${dir}: ${target} links ${real} of ${folder_of_${real}}, a folder listed after it. "
            "A folder may use only the folders before it.")
        endif()
      endforeach()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()
