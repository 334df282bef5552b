# vuzir_subsystem(NAME [DEPENDS lib...]) makes the static library vuzir_NAME
# from every .cpp file under the calling folder. The DEPENDS list is the
# subsystem's dependency arrow: only libraries built before it may appear.
# EXCLUDE names sub-folders that are libraries of their own.
function(vuzir_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  if(sources)
    add_library(vuzir_${name} STATIC ${sources})
    target_include_directories(vuzir_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(vuzir_${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(vuzir_${name} INTERFACE)
    target_include_directories(vuzir_${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(vuzir_${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()
