# The program is built in layers, each a static library dunmere_<name> that
# links only the layers declared below it.
#
#   dunmere_layer(<name> [DIRS dir...] [FILES stem...] [BELOW layer...]
#                 [LIBS library...] [ENTRY file...])
#
# DIRS take every .cpp and .hpp directly in src/<dir>; FILES take
# src/<stem>.cpp and src/<stem>.hpp, whichever exist. A file that an earlier
# layer took stays there, so layers are declared lowest first and a few files
# of a directory can sit in a lower layer than the rest. BELOW names the
# layers this one uses (already declared); LIBS are outside libraries. ENTRY
# files count as the layer's for the include check but are not built into its
# library (the entry point belongs to the executable).
#
# Two checks hold the layers apart:
# - dunmere_<name>_link_check links every object of the layer with the layers
#   below it and nothing else, so a call into a higher layer fails the build;
# - scripts/check-layers, run as a test on the map that
#   dunmere_write_layer_map writes, fails on an #include of a higher layer's
#   header, which the linker cannot see.

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layer_link_check.cpp CONTENT "int main() { return 0; }\n")

function(dunmere_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DIRS;FILES;BELOW;LIBS;ENTRY")
  set(src ${CMAKE_SOURCE_DIR}/src)
  set(files "")
  foreach(stem IN LISTS arg_FILES)
    set(found "")
    foreach(ext cpp hpp)
      if(EXISTS ${src}/${stem}.${ext})
        list(APPEND found ${stem}.${ext})
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "layer ${name}: neither src/${stem}.cpp nor src/${stem}.hpp exists")
    endif()
    list(APPEND files ${found})
  endforeach()
  foreach(dir IN LISTS arg_DIRS)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${src} ${src}/${dir}/*.cpp ${src}/${dir}/*.hpp)
    list(APPEND files ${found})
  endforeach()
  list(APPEND files ${arg_ENTRY})
  list(REMOVE_DUPLICATES files)
  get_property(taken GLOBAL PROPERTY DUNMERE_LAYER_FILES)
  if(taken)
    list(REMOVE_ITEM files ${taken})
  endif()

  # The layers this one may use, directly or through one below.
  set(allowed ${arg_BELOW})
  foreach(below IN LISTS arg_BELOW)
    if(NOT TARGET dunmere_${below})
      message(FATAL_ERROR "layer ${name}: layer ${below} must be declared before it")
    endif()
    get_property(deeper GLOBAL PROPERTY DUNMERE_LAYER_ALLOWS_${below})
    list(APPEND allowed ${deeper})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL APPEND PROPERTY DUNMERE_LAYERS ${name})
  set_property(GLOBAL PROPERTY DUNMERE_LAYER_ALLOWS_${name} ${allowed})
  set_property(GLOBAL PROPERTY DUNMERE_LAYER_FILES_${name} ${files})
  set_property(GLOBAL APPEND PROPERTY DUNMERE_LAYER_FILES ${files})

  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(arg_ENTRY)
    list(REMOVE_ITEM sources ${arg_ENTRY})
  endif()
  list(TRANSFORM sources PREPEND ${src}/)
  add_library(dunmere_${name} STATIC ${sources})
  target_include_directories(dunmere_${name} PUBLIC ${src})
  list(TRANSFORM arg_BELOW PREPEND dunmere_ OUTPUT_VARIABLE below_targets)
  target_link_libraries(dunmere_${name} PUBLIC ${below_targets} ${arg_LIBS})

  add_executable(dunmere_${name}_link_check ${CMAKE_BINARY_DIR}/layer_link_check.cpp)
  target_link_libraries(dunmere_${name}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,dunmere_${name}>")
endfunction()

# Writes the layers, what each may use, and the files of each, one per line:
#   layer <name> <layer it may use>...
#   file <name> <path under src/>
function(dunmere_write_layer_map path)
  get_property(layers GLOBAL PROPERTY DUNMERE_LAYERS)
  set(text "")
  foreach(name IN LISTS layers)
    get_property(allowed GLOBAL PROPERTY DUNMERE_LAYER_ALLOWS_${name})
    list(JOIN allowed " " allowed)
    string(APPEND text "layer ${name} ${allowed}\n")
  endforeach()
  foreach(name IN LISTS layers)
    get_property(files GLOBAL PROPERTY DUNMERE_LAYER_FILES_${name})
    foreach(file IN LISTS files)
      string(APPEND text "file ${name} ${file}\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}" @ONLY)
endfunction()
