#version 330 core
// A video frame from its three planes (Y, U and V on samplers 0 to 2, full range, BT.601), tinted by the
// corner's colour and through the colour matrix as "ui" does. A mask on sampler 3 fades it out where the mask
// lies below the fade's edges: blend_factors.x and .y are the edges, which the blend factor moves from at or
// below 0 (all of the frame shows, and the mask is not read) up past 1 (none of it shows), .y - .x being the
// softness of the edge.
in vec4 v_texcoord0;
in vec4 v_color0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER2;
uniform sampler2D SAMPLER3;
uniform mat4 color_mat;
uniform vec4 blend_factors;

void main()
{
    float y = texture(SAMPLER0, v_texcoord0.xy).r;
    float u = texture(SAMPLER1, v_texcoord0.xy).r - 0.5;
    float v = texture(SAMPLER2, v_texcoord0.xy).r - 0.5;
    vec3 rgb = clamp(vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u), 0.0, 1.0);
    float shown = 1.0;
    if (blend_factors.y > 0.0)
    {
        float mask = texture(SAMPLER3, v_texcoord0.zw).r;
        shown = clamp((mask - blend_factors.x) / max(blend_factors.y - blend_factors.x, 1.0 / 255.0), 0.0, 1.0);
    }
    o_color = (vec4(rgb, shown) * v_color0) * color_mat;
}
