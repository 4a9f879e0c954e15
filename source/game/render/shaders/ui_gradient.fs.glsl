#version 330 core
// The interface texel as "ui" draws it, brightened by a brightness map: sampler 1 holds the map's atlas, and
// the four parameters are the map region's u1, v1, u2 and the brightness. The map is read across its row at
// the quad's horizontal position; its red channel times the brightness scales the colour.
in vec4 v_texcoord0;
in vec4 v_color0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform mat4 color_mat;
uniform vec4 image_params;

void main()
{
    vec4 colour = (texture(SAMPLER0, v_texcoord0.xy) * v_color0) * color_mat;
    float along = mix(image_params.x, image_params.z, clamp(v_texcoord0.z, 0.0, 1.0));
    float map = texture(SAMPLER1, vec2(along, image_params.y)).r;
    o_color = vec4(colour.rgb * (map * image_params.w), colour.a);
}
