# SPDX-License-Identifier: GPL-2.0-only
# The publisher's public key as the launcher embeds it.

# Reads a PEM public key file into `out`, refusing anything else: a private key
# must never end up in the program every player downloads.
function(tavren_read_publisher_key file out)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "TAVREN_PUBLISHER_KEY: ${file} does not exist")
  endif()
  file(READ "${file}" pem)
  if(pem MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "TAVREN_PUBLISHER_KEY: ${file} holds a private key; give the public key")
  endif()
  if(NOT pem MATCHES "-----BEGIN PUBLIC KEY-----" OR pem MATCHES "\\)pem\"")
    message(FATAL_ERROR "TAVREN_PUBLISHER_KEY: ${file} holds no PEM public key")
  endif()
  set(${out} "${pem}" PARENT_SCOPE)
endfunction()

set(TAVREN_PUBLISHER_KEY_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# tavren_generated_publisher_key(<target> <directory>)
# A publisher's key pair made at build time by tavren-publish in <directory>
# (publisher.pem, publisher.pub), and the OBJECT library <target> holding the
# launcher's built-in key source written from its public half. Linked into a
# program (as $<TARGET_OBJECTS:<target>>), that object comes ahead of the
# libraries, so the linker never pulls the build's own key out of
# launcher_trust, whose key file defines nothing else: the program is the
# launcher built with this key. For tests and benchmarks only.
function(tavren_generated_publisher_key target directory)
  add_custom_command(OUTPUT ${directory}/publisher.pem ${directory}/publisher.pub
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${directory}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    # Named by its target, so that a cross build runs it through its emulator.
    COMMAND tavren-publish keygen --private ${directory}/publisher.pem
            --public ${directory}/publisher.pub
    DEPENDS tavren-publish
    VERBATIM)
  set(template ${PROJECT_SOURCE_DIR}/launcher/trust/BuiltInPublisherKey.cpp.in)
  add_custom_command(OUTPUT ${directory}/BuiltInPublisherKey.cpp
    COMMAND ${CMAKE_COMMAND} -DKEY_FILE=${directory}/publisher.pub -DTEMPLATE=${template}
            -DOUTPUT=${directory}/BuiltInPublisherKey.cpp -P ${TAVREN_PUBLISHER_KEY_SCRIPT}
    DEPENDS ${directory}/publisher.pub ${template} ${TAVREN_PUBLISHER_KEY_SCRIPT}
    VERBATIM)
  add_library(${target} OBJECT ${directory}/BuiltInPublisherKey.cpp)
  target_link_libraries(${target} PRIVATE launcher_release)
  tavren_warnings(${target})
endfunction()

# tavren_publisher_key_object(<target> <public key file>)
# The same OBJECT library for a key file that exists when the build is
# configured.
function(tavren_publisher_key_object target file)
  tavren_read_publisher_key("${file}" TAVREN_PUBLISHER_KEY_TEXT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}/BuiltInPublisherKey.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/launcher/trust/BuiltInPublisherKey.cpp.in ${source} @ONLY)
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE launcher_release)
  tavren_warnings(${target})
endfunction()

# Run as a script (cmake -DKEY_FILE=... -DTEMPLATE=... -DOUTPUT=... -P), it
# writes the key's source file at build time, for keys the build makes itself.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUTPUT)
  tavren_read_publisher_key("${KEY_FILE}" TAVREN_PUBLISHER_KEY_TEXT)
  configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
endif()
