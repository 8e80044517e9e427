# Fails when docs/channels.md leaves out a channel or a method that the code answers: the editor's dispatch table,
# the method names that the other channels compare, the channel names, and the calls the editor makes to the host.
#   cmake -DSOURCE_DIR=<tree> -P ChannelsDocumented.cmake
file(READ ${SOURCE_DIR}/docs/channels.md document)

set(names "")
# Collects the first group of every match of `pattern` in `file` into `names`.
function(collect file pattern)
  file(READ ${file} text)
  string(REGEX MATCHALL "${pattern}" found "${text}")
  foreach(match IN LISTS found)
    string(REGEX REPLACE "${pattern}" "\\1" name "${match}")
    list(APPEND names ${name})
  endforeach()
  set(names ${names} PARENT_SCOPE)
endfunction()

collect(${SOURCE_DIR}/platform/plugin/editor/methods/EditorMethodTable.cpp
        "{\"([A-Za-z]+)\", (ungated|document|catalog|writable),")
file(GLOB_RECURSE bridges ${SOURCE_DIR}/platform/*Bridge.cpp ${SOURCE_DIR}/platform/*Bridge.h)
foreach(file IN LISTS bridges ITEMS ${SOURCE_DIR}/platform/plugin/TolvoPdfFlutterPlugin.cpp
        ${SOURCE_DIR}/platform/plugin/editor/TPDesktopFactory.h)
  collect(${file} "method [!=]= \"([A-Za-z]+)\"")
  collect(${file} "\"(tolvo_pdf/[a-z_-]+)\"")
endforeach()
file(GLOB editor ${SOURCE_DIR}/platform/plugin/editor/*.cpp)
foreach(file IN LISTS editor)
  collect(${file} "invokeMethod\\(\"([A-Za-z]+)\"")
endforeach()

list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count LESS 100)
  message(FATAL_ERROR "Only ${count} channel and method names found: the patterns no longer match the sources")
endif()
set(missing "")
foreach(name IN LISTS names)
  string(FIND "${document}" "`${name}`" at)
  if(at EQUAL -1)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " text)
  message(FATAL_ERROR "docs/channels.md does not name: ${text}")
endif()
message(STATUS "docs/channels.md names all ${count} channels and methods")
