#version 330 core
// The texel of the model's texture.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;

void main()
{
    o_color = texture(SAMPLER0, v_texcoord0);
}
