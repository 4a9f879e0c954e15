#version 330 core
// Reads every texture stage a model binds and both cliff-light constants, so that a recorded draw of the model
// effect shows what was bound and pushed for each of them. The direction's name is one whose string hash the
// model pushes it under; the tail only makes that hash come out.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER4;
uniform sampler2D SAMPLER5;
uniform vec4 cliff_light_direction_ao7vert;
uniform vec4 cliff_light_color;

void main()
{
    o_color = texture(SAMPLER0, v_texcoord0) * texture(SAMPLER1, v_texcoord0) * texture(SAMPLER4, v_texcoord0) *
              texture(SAMPLER5, v_texcoord0) * cliff_light_color * cliff_light_direction_ao7vert;
}
