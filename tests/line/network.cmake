# Network lines: the codecs alone, then the line against real servers.
add_library(daxi_ser2net_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/ser2net_fixture.cc ${CMAKE_CURRENT_LIST_DIR}/sshd_fixture.cc
  ${CMAKE_CURRENT_LIST_DIR}/scripted_server.cc ${CMAKE_CURRENT_LIST_DIR}/local_port.cc)
target_include_directories(daxi_ser2net_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(daxi_ser2net_fixture PUBLIC daxi_transfer_fixture daxi_network)

daxi_add_test(network_codec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_address_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/telnet_codec_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/com_port_control_test.cc
  LIBRARIES daxi_network)

# Looks a name up in a network namespace of its own, against a responder on
# its own loopback.
add_executable(resolve_probe ${CMAKE_CURRENT_LIST_DIR}/resolve_probe.cc)
target_link_libraries(resolve_probe PRIVATE daxi_network)
set_target_properties(resolve_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fixtures)

daxi_add_test(network_line_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_connect_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/network_line_test.cc
  LIBRARIES daxi_ser2net_fixture)
target_compile_definitions(network_line_test PRIVATE RESOLVE_PROBE="$<TARGET_FILE:resolve_probe>")
add_dependencies(network_line_test resolve_probe)

daxi_add_test(network_transfer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_transfer_test.cc LIBRARIES daxi_ser2net_fixture)
target_compile_definitions(network_transfer_test PRIVATE DAXI_LINE_PARENT="$<TARGET_FILE:line_parent>")
add_dependencies(network_transfer_test dsz line_parent)

# dsz against scripted servers that flood, never read, or take binary mode
# back: what the program holds stays bounded, and it says what happened.
daxi_add_test(network_hostile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_server_test.cc LIBRARIES daxi_ser2net_fixture)
add_dependencies(network_hostile_test dsz)
