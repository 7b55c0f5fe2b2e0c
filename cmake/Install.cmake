# The installed tree, relocatable:
#   include/reelwick/          the runtime's API (Runtime.h, Version.h) and every layer's headers
#   lib/libreelwick-*.so.N     the libraries, RUNPATH $ORIGIN
#   lib/cmake/Reelwick/        ReelwickConfig.cmake: Reelwick::runtime and a target per layer
#   lib/pkgconfig/reelwick.pc  the runtime for pkg-config
#   share/reelwick/            shaders/ and fonts/, found from the libraries (engine/core/ShareFolder.h)
#   bin/reelwick               the command-line program
include(CMakePackageConfigHelpers)

# The build tree stages share/reelwick at the same place from its lib/ as the
# installed tree has it, so both find their files the same way.
get_filename_component(share_stage ${PROJECT_BINARY_DIR}/lib/${REELWICK_LIB_TO_SHARE} ABSOLUTE)
get_filename_component(default_font_name ${REELWICK_DEFAULT_FONT} NAME)
file(REAL_PATH ${REELWICK_DEFAULT_FONT} default_font)
file(MAKE_DIRECTORY ${share_stage}/fonts)
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/shaders ${share_stage}/shaders SYMBOLIC)
file(CREATE_LINK ${default_font} ${share_stage}/fonts/${default_font_name} SYMBOLIC)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/shaders DESTINATION ${CMAKE_INSTALL_DATADIR}/reelwick)
install(FILES ${default_font} DESTINATION ${CMAKE_INSTALL_DATADIR}/reelwick/fonts RENAME ${default_font_name})

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Reelwick)
install(EXPORT ReelwickTargets NAMESPACE Reelwick:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ReelwickConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ReelwickConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ReelwickConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ReelwickConfig.cmake ${PROJECT_BINARY_DIR}/ReelwickConfigVersion.cmake
        DESTINATION ${config_dir})

# reelwick.pc: the runtime alone, its prefix taken from where the file lies.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/reelwick.pc.in ${PROJECT_BINARY_DIR}/reelwick.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/reelwick.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
