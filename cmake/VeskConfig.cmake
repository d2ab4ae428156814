# Vesk::vesk is the library. A program also links a platform: the device's, or Vesk::vesk-host where that was built.
include(${CMAKE_CURRENT_LIST_DIR}/VeskTargets.cmake)
