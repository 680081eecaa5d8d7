# Network lines: tcp:, telnet: and rfc2217: ports.
add_library(daxi_network STATIC
  ${CMAKE_CURRENT_LIST_DIR}/com_port_control.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_address.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_connect.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_line.cc
  ${CMAKE_CURRENT_LIST_DIR}/telnet_codec.cc)
target_include_directories(daxi_network PUBLIC ${CMAKE_SOURCE_DIR})
