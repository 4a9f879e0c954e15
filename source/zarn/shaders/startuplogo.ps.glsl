#version 330 core
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER_LOGO;

void main()
{
    o_color = texture(SAMPLER_LOGO, v_texcoord0);
}
