# Protocol Buffers and gRPC for the daemon protocol: finds both (Debian 12 ships
# protobuf 3.21 with CMake's FindProtobuf, and gRPC 1.51 with a CMake package
# configuration; pkg-config is the fallback for gRPC) and generates C++ messages and
# the service stub from .proto files at build time.
#
#   suite_generate_grpc(<target> PROTOS <file.proto...> [IMPORT_DIRS <dir...>]
#                       [OUT_DIR <dir>] [INCLUDE_BASE <dir>])
#
# adds the generated `<name>.pb.cc` and `<name>.grpc.pb.cc` to <target> (written into
# OUT_DIR, default `<binary dir>/proto_gen`), puts INCLUDE_BASE (default OUT_DIR) on
# its public include path as a system folder and links the runtimes publicly. The
# generated code is compiled without warnings: it is not ours to fix.

include_guard(GLOBAL)

find_package(Protobuf 3.21 REQUIRED)
find_package(gRPC CONFIG QUIET)

if(CMAKE_CROSSCOMPILING AND TARGET gRPC::grpc++)
  # The code generators run on this machine: the Linux build's own (same versions).
  set(SUITE_GRPCPP_TARGET gRPC::grpc++)
  find_program(SUITE_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
elseif(TARGET gRPC::grpc++ AND TARGET gRPC::grpc_cpp_plugin)
  set(SUITE_GRPCPP_TARGET gRPC::grpc++)
  set(SUITE_GRPC_CPP_PLUGIN $<TARGET_FILE:gRPC::grpc_cpp_plugin>)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SUITE_GRPCPP REQUIRED IMPORTED_TARGET grpc++>=1.51)
  find_program(SUITE_GRPC_CPP_PLUGIN_PATH grpc_cpp_plugin REQUIRED)
  set(SUITE_GRPCPP_TARGET PkgConfig::SUITE_GRPCPP)
  set(SUITE_GRPC_CPP_PLUGIN ${SUITE_GRPC_CPP_PLUGIN_PATH})
endif()

if(CMAKE_CROSSCOMPILING)
  find_program(SUITE_PROTOC protoc REQUIRED)
elseif(TARGET protobuf::protoc)
  set(SUITE_PROTOC $<TARGET_FILE:protobuf::protoc>)
else()
  set(SUITE_PROTOC ${Protobuf_PROTOC_EXECUTABLE})
endif()

function(suite_generate_grpc target)
  cmake_parse_arguments(ARG "" "OUT_DIR;INCLUDE_BASE" "PROTOS;IMPORT_DIRS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/proto_gen)
  if(ARG_OUT_DIR)
    set(out_dir ${ARG_OUT_DIR})
  endif()
  set(include_base ${out_dir})
  if(ARG_INCLUDE_BASE)
    set(include_base ${ARG_INCLUDE_BASE})
  endif()
  file(MAKE_DIRECTORY ${out_dir})

  set(import_args)
  foreach(dir IN LISTS ARG_IMPORT_DIRS Protobuf_INCLUDE_DIRS)
    list(APPEND import_args -I ${dir})
  endforeach()

  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(proto_abs ${proto} ABSOLUTE)
    get_filename_component(proto_dir ${proto_abs} DIRECTORY)
    get_filename_component(name ${proto_abs} NAME_WE)
    set(outputs
      ${out_dir}/${name}.pb.cc ${out_dir}/${name}.pb.h
      ${out_dir}/${name}.grpc.pb.cc ${out_dir}/${name}.grpc.pb.h)
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND ${SUITE_PROTOC}
        -I ${proto_dir} ${import_args}
        --cpp_out=${out_dir}
        --grpc_out=${out_dir}
        --plugin=protoc-gen-grpc=${SUITE_GRPC_CPP_PLUGIN}
        ${proto_abs}
      DEPENDS ${proto_abs}
      COMMENT "Generating C++ messages and gRPC stub from ${name}.proto"
      VERBATIM)
    target_sources(${target} PRIVATE ${outputs})
    set_source_files_properties(${out_dir}/${name}.pb.cc ${out_dir}/${name}.grpc.pb.cc
      PROPERTIES COMPILE_OPTIONS -w)
  endforeach()

  target_include_directories(${target} SYSTEM PUBLIC ${include_base} ${out_dir})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf ${SUITE_GRPCPP_TARGET})
endfunction()
