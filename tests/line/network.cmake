# Network lines: the codecs alone, then the line against real servers.
add_library(daxi_ser2net_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/ser2net_fixture.cc)
target_include_directories(daxi_ser2net_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(daxi_ser2net_fixture PUBLIC daxi_transfer_fixture daxi_network)

daxi_add_test(network_codec_test
  ${CMAKE_CURRENT_LIST_DIR}/network_address_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/telnet_codec_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/com_port_control_test.cc)
target_link_libraries(network_codec_test PRIVATE daxi_network)

daxi_add_test(network_line_test
  ${CMAKE_CURRENT_LIST_DIR}/network_connect_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_line_test.cc)
target_link_libraries(network_line_test PRIVATE daxi_ser2net_fixture)
