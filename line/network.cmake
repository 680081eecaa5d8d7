# Network lines: tcp:, telnet: and rfc2217: ports.
add_library(daxi_network STATIC
  ${CMAKE_CURRENT_LIST_DIR}/com_port_control.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_address.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_connect.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_line.cc
  ${CMAKE_CURRENT_LIST_DIR}/telnet_codec.cc)
target_include_directories(daxi_network PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(daxi_network PUBLIC daxi_core)

# ssh: ports, through libssh.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
add_library(daxi_ssh STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ssh_authentication.cc
  ${CMAKE_CURRENT_LIST_DIR}/ssh_host_key.cc
  ${CMAKE_CURRENT_LIST_DIR}/ssh_line.cc
  ${CMAKE_CURRENT_LIST_DIR}/ssh_relay.cc
  ${CMAKE_CURRENT_LIST_DIR}/ssh_session.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_prompt.cc)
target_include_directories(daxi_ssh PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(daxi_ssh PUBLIC daxi_network daxi_core PRIVATE PkgConfig::LIBSSH)
