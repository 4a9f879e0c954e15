#version 330 core
// A map chunk's vertex: "matrixpvw" takes it to clip space. The mask atlas rectangle comes with the vertex; the
// noise is laid over the world, its scale (world units to noise repeats) in the tile-scale constant, whose name
// is the one whose string hash the map pushes it under (the tail only makes that hash come out). The screen
// position reads the shadow textures, which cover the view. The light texture covers the light pass's view
// instead, whose matrix stays pushed through the world render; its clip position (x, y, w) goes to the
// fragment, which divides, so that the texture's place is right across a whole tile, not only at its corners.
in vec3 a_position;
in vec2 a_texcoord0;
in vec2 a_texcoord2;
out vec2 v_mask_uv;
out vec2 v_noise_uv;
out vec2 v_screen;
out float v_cliff;
out vec3 v_light_clip;
uniform mat4 u_model;
uniform mat4 matrixpvw;
uniform vec4 ground_tile_scale_pueobu0;
uniform mat4 lightmap_matrix_htdeb52;

void main()
{
    vec4 world = u_model * vec4(a_position, 1.0);
    vec4 clip = matrixpvw * vec4(a_position, 1.0);
    gl_Position = clip;
    v_mask_uv = a_texcoord0;
    v_noise_uv = world.xz * ground_tile_scale_pueobu0.x;
    v_screen = clip.xy / max(clip.w, 1e-6) * 0.5 + 0.5;
    v_cliff = a_texcoord2.x;
    vec4 light = lightmap_matrix_htdeb52 * world;
    v_light_clip = light.xyw;
}
