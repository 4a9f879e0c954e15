# The sample data's assets, made at build time from the sources under assets/ into data/ (the layout is the
# same on both sides):
#   <path>/<name>.png             -> data/<path>/<name>.tex, BGRA8
#   <path>/<name>.atlas/*.png     -> data/<path>/<name>.xml and <name>.tex, the pictures packed by atlasc
#   <path>/<name>.anim/build.txt  -> data/<path>/<name>.zip, the animation package animc writes (its
#                                    material pictures beside the description)
#   <path>/<name>.bank            -> data/<path>/<name>.bank and <name>.strings.bank, with the sounds of the
#                                    recipes beside it (<sound>.sound -> data/<path>/<sound>.ogg)
set(zarn_assets_source "${CMAKE_SOURCE_DIR}/assets")
set(zarn_assets_data "${CMAKE_SOURCE_DIR}/data")
set(zarn_asset_outputs)

file(GLOB_RECURSE zarn_asset_pictures CONFIGURE_DEPENDS "${zarn_assets_source}/*.png")
foreach(picture IN LISTS zarn_asset_pictures)
  if(picture MATCHES "\\.(atlas|anim)/")
    continue()
  endif()
  file(RELATIVE_PATH relative "${zarn_assets_source}" "${picture}")
  string(REGEX REPLACE "\\.png$" ".tex" output "${zarn_assets_data}/${relative}")
  add_custom_command(OUTPUT "${output}" COMMAND texc "${picture}" "${output}" DEPENDS texc "${picture}"
                     COMMENT "Writing ${relative} as a texture" VERBATIM)
  list(APPEND zarn_asset_outputs "${output}")
endforeach()

set(zarn_asset_atlases)
foreach(picture IN LISTS zarn_asset_pictures)
  get_filename_component(folder "${picture}" DIRECTORY)
  if(folder MATCHES "\\.atlas$")
    list(APPEND zarn_asset_atlases "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES zarn_asset_atlases)
foreach(folder IN LISTS zarn_asset_atlases)
  file(GLOB pictures CONFIGURE_DEPENDS "${folder}/*.png")
  list(SORT pictures)
  file(RELATIVE_PATH relative "${zarn_assets_source}" "${folder}")
  string(REGEX REPLACE "\\.atlas$" "" stem "${zarn_assets_data}/${relative}")
  add_custom_command(OUTPUT "${stem}.xml" "${stem}.tex"
                     COMMAND atlasc "${stem}.xml" "${stem}.tex" 2 ${pictures}
                     DEPENDS atlasc ${pictures} COMMENT "Packing the atlas ${relative}" VERBATIM)
  list(APPEND zarn_asset_outputs "${stem}.xml" "${stem}.tex")
endforeach()

file(GLOB_RECURSE zarn_asset_anims CONFIGURE_DEPENDS "${zarn_assets_source}/build.txt")
list(FILTER zarn_asset_anims INCLUDE REGEX "\\.anim/build\\.txt$")
foreach(description IN LISTS zarn_asset_anims)
  get_filename_component(folder "${description}" DIRECTORY)
  file(GLOB pictures CONFIGURE_DEPENDS "${folder}/*.png")
  file(RELATIVE_PATH relative "${zarn_assets_source}" "${folder}")
  string(REGEX REPLACE "\\.anim$" ".zip" output "${zarn_assets_data}/${relative}")
  add_custom_command(OUTPUT "${output}" COMMAND animc "${description}" "${output}"
                     DEPENDS animc "${description}" ${pictures} COMMENT "Writing the animation ${relative}" VERBATIM)
  list(APPEND zarn_asset_outputs "${output}")
endforeach()

file(GLOB_RECURSE zarn_asset_banks CONFIGURE_DEPENDS "${zarn_assets_source}/*.bank")
foreach(bank IN LISTS zarn_asset_banks)
  file(RELATIVE_PATH relative "${zarn_assets_source}" "${bank}")
  string(REGEX REPLACE "\\.bank$" "" stem "${zarn_assets_data}/${relative}")
  get_filename_component(folder "${bank}" DIRECTORY)
  get_filename_component(out_folder "${stem}" DIRECTORY)
  file(GLOB recipes CONFIGURE_DEPENDS "${folder}/*.sound")
  list(SORT recipes)
  set(sound_arguments)
  set(sound_outputs)
  foreach(recipe IN LISTS recipes)
    get_filename_component(sound "${recipe}" NAME_WE)
    list(APPEND sound_arguments "${recipe}" "${out_folder}/${sound}.ogg")
    list(APPEND sound_outputs "${out_folder}/${sound}.ogg")
  endforeach()
  add_custom_command(OUTPUT "${stem}.bank" "${stem}.strings.bank" ${sound_outputs}
                     COMMAND bankc "${bank}" "${stem}.bank" "${stem}.strings.bank" ${sound_arguments}
                     DEPENDS bankc "${bank}" ${recipes} COMMENT "Writing the sound bank ${relative}" VERBATIM)
  list(APPEND zarn_asset_outputs "${stem}.bank" "${stem}.strings.bank" ${sound_outputs})
endforeach()

add_custom_target(zarn_sample_assets ALL DEPENDS ${zarn_asset_outputs})
if(TARGET quorlan)
  add_dependencies(quorlan zarn_sample_assets)
endif()
# The game library's tests also play the sample scene from these files.
if(TARGET gamelib_tests)
  add_dependencies(gamelib_tests zarn_sample_assets)
endif()
