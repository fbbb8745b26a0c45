# The installed tree: programs, the shared libraries with their versions, the class archives, the
# public headers, a CMake package and a pkg-config file. Every path in it is relative, so the tree
# can be moved as a whole.

include(CMakePackageConfigHelpers)

set(RAVONEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ravonel)

# The libraries that applications build against, with their headers.
install(TARGETS ravonel ravonelXML ravonelSDL ravonelDTS EXPORT RavonelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The libraries that other programs load: the Java virtual machine, automation hosts, the launchers.
install(TARGETS ravonelJAVA ravonelCOM rv_automation ravonelEMGR
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install_jar(ravonel_jar DESTINATION ${CMAKE_INSTALL_LIBDIR})
install_jar(ravonelEMGR_jar DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ravonel ${PROJECT_BINARY_DIR}/include/ravonel
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(EXPORT RavonelTargets NAMESPACE Ravonel:: DESTINATION ${RAVONEL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RavonelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/RavonelConfig.cmake
                              INSTALL_DESTINATION ${RAVONEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RavonelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RavonelConfig.cmake
              ${PROJECT_BINARY_DIR}/RavonelConfigVersion.cmake
        DESTINATION ${RAVONEL_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/ravonel.pc.in ${PROJECT_BINARY_DIR}/ravonel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravonel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/examples/library.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
