# vesk_room(NAME [USES room...] [DIRECTORIES directory...] [LINKS library...])
#
# Declares a room of the library: the sources under its directories (by default the directory NAME), and the rooms
# whose headers it may include. What those rooms may use, it may use too. The "rooms" test holds the sources to this.
function(vesk_room name)
  cmake_parse_arguments(ROOM "" "" "USES;DIRECTORIES;LINKS" ${ARGN})
  if(NOT ROOM_DIRECTORIES)
    set(ROOM_DIRECTORIES ${name})
  endif()

  set(visible ${ROOM_DIRECTORIES})
  foreach(room IN LISTS ROOM_USES)
    get_property(inherited GLOBAL PROPERTY VESK_VISIBLE_FROM_${room})
    list(APPEND visible ${inherited})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY VESK_VISIBLE_FROM_${name} ${visible})
  list(JOIN ROOM_DIRECTORIES "," own)
  list(JOIN visible "," allowed)
  set_property(GLOBAL APPEND PROPERTY VESK_ROOM_RULES "${own}=${allowed}")

  list(TRANSFORM ROOM_DIRECTORIES APPEND "/*.cpp" OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    return()
  endif()

  add_library(vesk-${name} OBJECT ${sources})
  target_include_directories(vesk-${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(vesk-${name} PRIVATE -fno-exceptions $<$<BOOL:${VESK_BUILD_FUZZERS}>:-fsanitize=fuzzer-no-link>)
  target_link_libraries(vesk-${name} PRIVATE ${ROOM_LINKS})
  set_property(GLOBAL APPEND PROPERTY VESK_ROOM_OBJECTS $<TARGET_OBJECTS:vesk-${name}>)
endfunction()

# Makes TARGET of the code of all rooms.
function(vesk_take_rooms target)
  get_property(objects GLOBAL PROPERTY VESK_ROOM_OBJECTS)
  target_sources(${target} PRIVATE ${objects})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vesk>)
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
endfunction()
