# zarn_embed(<target> <output name> <namespace> <symbol> <file> [<symbol> <file>...])
#   Adds to the target a source, written at build time by the embedding tool (tools/embed), that holds the
#   files' bytes as `const unsigned char <symbol>[]` and their count as `const unsigned int <symbol>Size`.
# zarn_compile_embedded_shader(<out variable> <stage> <source.glsl>)
#   Compiles a GLSL source with the shader tool into the build folder (both containers: GLSL for the OpenGL back
#   end, the uniform table for the recording one) and sets the variable to "<glsl bin>;<table bin>".
include_guard(GLOBAL)

function(zarn_embed target output space)
  set(pairs ${ARGN})
  set(inputs)
  list(LENGTH pairs count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 1 ${last} 2)
    list(GET pairs ${i} file)
    list(APPEND inputs "${file}")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND embed "${out}" ${space} ${pairs}
    DEPENDS embed ${inputs}
    COMMENT "Embedding ${output}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

function(zarn_compile_embedded_shader variable stage source)
  get_filename_component(name "${source}" NAME_WE)
  set(glsl "${CMAKE_CURRENT_BINARY_DIR}/embedded_shaders/glsl/${name}.bin")
  set(table "${CMAKE_CURRENT_BINARY_DIR}/embedded_shaders/dx11/${name}.bin")
  add_custom_command(
    OUTPUT "${glsl}" "${table}"
    COMMAND shaderc ${stage} "${source}" "${glsl}" "${table}"
    DEPENDS shaderc "${source}"
    COMMENT "Compiling embedded shader ${name}"
    VERBATIM)
  set(${variable} "${glsl};${table}" PARENT_SCOPE)
endfunction()
